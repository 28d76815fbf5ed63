/*
 * Maps every sample of a picture's planes in place to half range or back.
 */
#include "codecs/vc1/range_reduction.h"

#include <algorithm>

namespace vantrel::vc1 {

namespace {

template <class Map>
void MapSamples(Picture& picture, Map map) {
  for (Plane& plane : picture.planes) {
    for (int y = 0; y < plane.height(); ++y) {
      uint8_t* row = plane.Row(y);
      for (int x = 0; x < plane.width(); ++x)
        row[x] = static_cast<uint8_t>(map(row[x]));
    }
  }
  // The borders must follow the mapped samples, or they would keep the old range.
  picture.ExtendEdges();
}

}  // namespace

bool RangeReductionAllowed(const Settings& s) {
  return s.videoScaling > 0 && !s.loopFilter && !s.overlap;
}

void ReduceRange(Picture& picture) {
  MapSamples(picture, [](int v) { return (v + 129) >> 1; });
}

void ExpandRange(Picture& picture) {
  // The clamp is needed at the top: 255 reduces to 192, which expands to 256.
  MapSamples(picture, [](int v) { return std::clamp(2 * (v - 128) + 128, 0, 255); });
}

}  // namespace vantrel::vc1
