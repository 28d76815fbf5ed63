// The filter taps of one axis of a resize: for each output pixel, a run of source pixels and their
// fixed-point weights.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace avs {

// A resampling kernel: f(x) and the |x| beyond which it is 0. A support of 0 means point
// sampling.
struct ResizeKernel {
  std::function<double(double)> f;
  double support;
};

ResizeKernel BilinearKernel();
ResizeKernel BicubicKernel(double b, double c);
ResizeKernel LanczosKernel(int taps);
ResizeKernel Spline16Kernel();
ResizeKernel Spline36Kernel();
ResizeKernel PointKernel();
// Sinc windowed by 0.42 + 0.5 cos(pi x / taps) + 0.08 cos(2 pi x / taps).
ResizeKernel BlackmanKernel(int taps);
// 2^(-(p / 10) x^2), support 4: higher p is sharper.
ResizeKernel GaussKernel(double p);
// Sinc cut at |x| = taps, without a window.
ResizeKernel SincKernel(int taps);
ResizeKernel Spline64Kernel();

struct AxisTaps {
  static constexpr int kShift = 14;  // weights sum to 1 << kShift
  int count = 0;                     // taps per output pixel
  std::vector<int> first;            // first source pixel of each output pixel
  std::vector<int32_t> weights;      // count per output pixel
};

// Taps mapping the source span [offset, offset + length) of an axis of `source_size` pixels onto
// `target_size` pixels. Taps outside the axis add their weight to its edge pixel.
AxisTaps MakeAxisTaps(const ResizeKernel& kernel, int source_size, double offset, double length,
                      int target_size);

}  // namespace avs
