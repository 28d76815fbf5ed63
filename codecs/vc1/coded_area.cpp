#include "codecs/vc1/coded_area.h"

#include <cstring>

namespace vantrel::vc1 {

void RepeatBeyondCodedArea(Picture& picture, int width, int height) {
  for (int c = 0; c < 3; ++c) {
    Plane& plane = picture.planes[c];
    const int w = c == 0 ? width : (width + 1) / 2;
    const int h = c == 0 ? height : (height + 1) / 2;
    for (int y = 0; y < h; ++y) {
      uint8_t* row = plane.Row(y);
      std::memset(row + w, row[w - 1], static_cast<size_t>(plane.width() - w));
    }
    for (int y = h; y < plane.height(); ++y)
      std::memcpy(plane.Row(y), plane.Row(h - 1), static_cast<size_t>(plane.width()));
    plane.ExtendEdges();
  }
}

}  // namespace vantrel::vc1
