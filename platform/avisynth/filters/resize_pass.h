// The two passes of a resize over rows of 8-bit samples: across a row (each output sample mixes a
// run of neighbouring input samples) and down (each output row mixes whole input rows).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/avisynth/filters/resize_kernel.h"

namespace avs {

// Resizes rows of one component, stored one sample per byte, across with fixed taps.
class RowResizer {
 public:
  // `source_width`: the samples of an input row; the taps never reach beyond it.
  RowResizer(AxisTaps taps, int source_width);

  int width() const { return static_cast<int>(taps_.first.size()); }
  void Resize(const uint8_t* in, uint8_t* out) const;

 private:
  // For up to 8 taps, the masks and weights of WindowsAvx2: for each 8 output samples, 4 pairs
  // of 32 bytes, samples k and k + 4 in the halves of pair k.
  void LayOutWindows(int source_width);

  AxisTaps taps_;
  int padded_ = 0;            // taps per output sample rounded up to 8, 0 without the fast path
  int fast_end_ = 0;          // the fast path reads 8 bytes a group: samples before this are safe
  std::vector<int16_t> w16_;  // padded_ weights per output sample, zeros beyond taps_.count
  int windows_end_ = 0;       // WindowsAvx2's output samples, 0 when it is not used
  std::vector<uint8_t> window_masks_;
  std::vector<int16_t> window_weights_;
};

// Resizes rows of packed RGB pixels (3 or 4 bytes, every byte a component with the same taps)
// across, all components of a pixel at once.
class PixelRowResizer {
 public:
  PixelRowResizer(AxisTaps taps, int source_width, int pixel_bytes);

  void Resize(const uint8_t* in, uint8_t* out) const;

 private:
  // The weights of up to 4 taps laid out for FewTapsAvx2: for each two output pixels, the
  // first two taps' weights of each, then the last two's, every weight once per component.
  void LayOutFewTaps(int source_width);

  AxisTaps taps_;
  int pixel_bytes_;
  int pairs_ = 0;            // tap pairs per output pixel, 0 without the fast path
  int fast_end_ = 0;         // output pixels before this read and write within the rows
  std::vector<int32_t> w2_;  // pairs_ weight pairs per output pixel, as two 16-bit halves
  int few_end_ = 0;          // FewTapsAvx2's output pixels, 0 when it is not used
  std::vector<int16_t> w4_;  // its weights
};

// One output row of the pass down: out[x] = sum of weights[t] * rows[t][x] over `count` rows,
// rounded and clamped to 8 bits, for x below `bytes`.
void MixRows(const uint8_t* const* rows, const int32_t* weights, int count, int bytes,
             uint8_t* out);

}  // namespace avs
