// Filters run on each frame before it is coded: replacement of noisy lines at the frame's
// edges, a median filter and a motion-adaptive noise filter. They change what is coded, not
// how: the reconstruction is of the filtered frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/vc1/picture.h"
#include "codecs/vc1/settings.h"

namespace vantrel::vc1 {

// One plane of samples that a filter changes in place.
struct PlaneRef {
  uint8_t* data = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  uint8_t* Row(int y) const { return data + static_cast<std::ptrdiff_t>(y) * stride; }
};

// Noisy lines found at each side of a frame, 0 to kMaxEdgeLines.
struct EdgeLines {
  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;
};

constexpr int kMaxEdgeLines = 3;

// Lines at the sides of the luma plane whose samples differ from the next line inward far more
// than the lines further in differ from each other: the blanking lines and garbage of a capture.
EdgeLines FindNoisyEdges(const PlaneRef& luma);
// Each noisy line becomes a copy of the nearest good line inward.
void ReplaceEdgeLines(const PlaneRef& plane, const EdgeLines& lines);
// The median of each sample and its four direct neighbours: removes specks and single-sample
// noise; lines one sample wide and straight edges stay.
void MedianFilter(const PlaneRef& plane);
// Samples that differ from the previous filtered frame by less than `threshold` are averaged
// with it (noise where the picture stands still), then each sample is averaged with the
// neighbours within `threshold` of it. Larger differences, motion and edges, are left alone.
// `previous` has the plane's layout, or is null for the first frame.
void DenoisePlane(const PlaneRef& plane, const uint8_t* previous, int threshold);

// The filters a Settings asks for, over the frames of a stream.
class Prefilter {
 public:
  explicit Prefilter(const Settings& settings);
  bool Active() const { return edges_ || median_ || denoise_; }
  // The filtered frame, valid until the next call.
  FrameView Apply(const FrameView& frame);

 private:
  PlaneRef Plane(int c);

  int width_;
  int height_;
  bool edges_;
  bool median_;
  bool denoise_;
  std::vector<uint8_t> planes_[3];
  std::vector<uint8_t> previous_[3];  // the last filtered frame, for the noise filter
};

}  // namespace vantrel::vc1
