/*
 * Turns a resampling kernel into the integer weights that a resize of one axis applies. The kernel
 * functions pair a curve with its support, and MakeAxisTaps samples that curve around each output
 * pixel's position in the source. It then normalizes the samples to fixed point, so that a row or
 * column pass needs no floating point.
 */
#include "platform/avisynth/filters/resize_kernel.h"

#include <algorithm>
#include <cmath>

namespace avs {

namespace {

double Sinc(double x) {
  // At 0 the quotient below would be 0 / 0, a NaN that would spread to the whole pixel's weights;
  // the limit there is 1.
  if (std::fabs(x) < 1e-9)
    return 1.0;
  x *= M_PI;
  return std::sin(x) / x;
}

}  // namespace

ResizeKernel BilinearKernel() {
  return {[](double x) { return std::max(0.0, 1.0 - std::fabs(x)); }, 1.0};
}

// With b = 0 the curve is 1 at 0 and 0 at 1 and 2, so source pixels hit exactly pass unchanged; b
// = 1 / 3 gives about 0.89 at 0, which blurs slightly.
ResizeKernel BicubicKernel(double b, double c) {
  return {
      [b, c](double x) {
        double a = std::fabs(x);
        if (a < 1) {
          return ((12 - 9 * b - 6 * c) * a * a * a + (-18 + 12 * b + 6 * c) * a * a + (6 - 2 * b)) /
                 6;
        }
        if (a < 2) {
          return ((-b - 6 * c) * a * a * a + (6 * b + 30 * c) * a * a + (-12 * b - 48 * c) * a +
                  (8 * b + 24 * c)) /
                 6;
        }
        return 0.0;
      },
      2.0};
}

// The taps count one side: 3 gives a support of 3, so 6 source pixels when enlarging.
ResizeKernel LanczosKernel(int taps) {
  double t = taps;
  return {[t](double x) {
            double a = std::fabs(x);
            return a < t ? Sinc(a) * Sinc(a / t) : 0.0;
          },
          t};
}

ResizeKernel BlackmanKernel(int taps) {
  double t = taps;
  return {[t](double x) {
            double a = std::fabs(x);
            return a < t ? Sinc(a) * (0.42 + 0.5 * std::cos(M_PI * a / t) +
                                      0.08 * std::cos(2 * M_PI * a / t))
                         : 0.0;
          },
          t};
}

// The curve itself is not cut at 4. With p = 30 it has long faded there, but p = 1 still gives
// 2^-1.6, about 0.33, so a low p ends in a step.
ResizeKernel GaussKernel(double p) {
  return {[p](double x) { return std::pow(2.0, -(p / 10) * x * x); }, 4.0};
}

ResizeKernel SincKernel(int taps) {
  double t = taps;
  return {[t](double x) { return std::fabs(x) < t ? Sinc(std::fabs(x)) : 0.0; }, t};
}

ResizeKernel Spline64Kernel() {
  return {[](double x) {
            const double a = std::fabs(x);
            if (a < 1)
              return ((49.0 / 41 * a - 6387.0 / 2911) * a - 3.0 / 2911) * a + 1;
            // Each outer piece is written from its own start: a = 2.25 gives u = 0.25 in the third
            // piece.
            const double u = a - std::floor(a);
            if (a < 2)
              return ((-24.0 / 41 * u + 4032.0 / 2911) * u - 2328.0 / 2911) * u;
            if (a < 3)
              return ((6.0 / 41 * u - 1008.0 / 2911) * u + 582.0 / 2911) * u;
            if (a < 4)
              return ((-1.0 / 41 * u + 168.0 / 2911) * u - 97.0 / 2911) * u;
            return 0.0;
          },
          4.0};
}

ResizeKernel Spline16Kernel() {
  return {[](double x) {
            double a = std::fabs(x);
            if (a < 1)
              return ((a - 9.0 / 5.0) * a - 1.0 / 5.0) * a + 1.0;
            if (a < 2) {
              double u = a - 1;
              return ((-1.0 / 3.0 * u + 4.0 / 5.0) * u - 7.0 / 15.0) * u;
            }
            return 0.0;
          },
          2.0};
}

ResizeKernel Spline36Kernel() {
  return {[](double x) {
            double a = std::fabs(x);
            if (a < 1)
              return ((13.0 / 11.0 * a - 453.0 / 209.0) * a - 3.0 / 209.0) * a + 1.0;
            if (a < 2) {
              double u = a - 1;
              return ((-6.0 / 11.0 * u + 270.0 / 209.0) * u - 156.0 / 209.0) * u;
            }
            if (a < 3) {
              double u = a - 2;
              return ((1.0 / 11.0 * u - 45.0 / 209.0) * u + 26.0 / 209.0) * u;
            }
            return 0.0;
          },
          3.0};
}

ResizeKernel PointKernel() {
  return {nullptr, 0.0};
}

AxisTaps MakeAxisTaps(const ResizeKernel& kernel, int source_size, double offset, double length,
                      int target_size) {
  AxisTaps taps;
  const double ratio = length / target_size;
  const int last = source_size - 1;
  taps.first.resize(target_size);
  // This must come before any sampling: the point kernel's function is empty, and calling it would
  // throw.
  if (kernel.support == 0) {
    taps.count = 1;
    taps.weights.assign(target_size, 1 << AxisTaps::kShift);
    for (int i = 0; i < target_size; ++i) {
      taps.first[i] = std::clamp(static_cast<int>(std::floor(offset + i * ratio)), 0, last);
    }
    return taps;
  }
  // Shrinking stretches the kernel so that every source pixel still counts; enlarging keeps its
  // own width.
  const double scale = std::max(1.0, ratio);
  const double reach = kernel.support * scale;
  // Taps strictly inside (p - reach, p + reach): never more than ceil(2 * reach).
  taps.count = std::min(source_size, static_cast<int>(std::ceil(2 * reach)));
  taps.weights.assign(static_cast<size_t>(target_size) * taps.count, 0);
  std::vector<double> w(taps.count);
  for (int i = 0; i < target_size; ++i) {
    // Pixel centers are aligned, hence the halves: 4 pixels to 2 gives p = 0.5 and 2.5.
    const double p = offset + (i + 0.5) * ratio - 0.5;
    const int lo = static_cast<int>(std::floor(p - reach)) + 1;
    const int hi = static_cast<int>(std::ceil(p + reach)) - 1;
    // The run is moved left near the far edge so that it ends inside the source: 10 pixels, 4 taps
    // and lo = 8 start at 6.
    const int start = std::clamp(std::min(std::max(lo, 0), last), 0, source_size - taps.count);
    std::fill(w.begin(), w.end(), 0.0);
    double sum = 0;
    for (int k = lo; k <= hi; ++k) {
      double v = kernel.f((p - k) / scale);
      int at = std::clamp(std::clamp(k, 0, last) - start, 0, taps.count - 1);
      w[at] += v;
      sum += v;
    }
    if (std::fabs(sum) < 1e-12) {
      // Kernels that are 0 at every tap (a far upscale of a point) take the nearest pixel.
      std::fill(w.begin(), w.end(), 0.0);
      int nearest = std::clamp(static_cast<int>(std::lround(p)), 0, last) - start;
      w[std::clamp(nearest, 0, taps.count - 1)] = 1.0;
      sum = 1.0;
    }
    int32_t* out = taps.weights.data() + static_cast<size_t>(i) * taps.count;
    int32_t total = 0;
    int biggest = 0;
    for (int t = 0; t < taps.count; ++t) {
      out[t] = static_cast<int32_t>(std::lround(w[t] / sum * (1 << AxisTaps::kShift)));
      total += out[t];
      if (out[t] > out[biggest])
        biggest = t;
    }
    // Rounding can miss the exact total, which would shift flat areas: three equal weights round
    // to 5461 each, 16383 together, so the first gets the missing 1. The largest weight is changed
    // least in proportion.
    out[biggest] += (1 << AxisTaps::kShift) - total;
    taps.first[i] = start;
  }
  return taps;
}

}  // namespace avs
