/*
 * Overwrites what lies outside the coded width and height of each plane, padding and borders
 * alike, with repeated edge samples. Columns are filled first, because the rows above and below
 * are then copied whole.
 */
#include "codecs/vc1/coded_area.h"

#include <cstring>

namespace vantrel::vc1 {

namespace {

// The row that stands for row y (outside 0..h-1) of a plane.
int SourceRow(int y, int h, bool fields) {
  if (!fields)
    return y < 0 ? 0 : h - 1;
  // Keeps each field's lines apart: with h = 10, row 11 copies row 9, row 10 copies row 8, and row
  // -1 copies row 1.
  const int parity = y & 1;
  return y < 0 ? parity : h - 2 + parity;
}

void CopyRow(Plane& plane, int to, int from) {
  const int b = plane.border();
  std::memcpy(plane.Row(to) - b, plane.Row(from) - b, static_cast<size_t>(plane.stride()));
}

}  // namespace

void RepeatBeyondCodedArea(Picture& picture, int width, int height, bool fields) {
  for (int c = 0; c < 3; ++c) {
    Plane& plane = picture.planes[c];
    const int w = c == 0 ? width : (width + 1) / 2;
    const int h = c == 0 ? height : (height + 1) / 2;
    for (int y = 0; y < h; ++y) {
      uint8_t* row = plane.Row(y);
      std::memset(row + w, row[w - 1], static_cast<size_t>(plane.width() - w));
    }
    plane.ExtendEdges();
    for (int y = h; y < plane.height() + plane.border(); ++y)
      CopyRow(plane, y, SourceRow(y, h, fields));
    for (int y = -plane.border(); y < 0; ++y)
      CopyRow(plane, y, SourceRow(y, h, fields));
  }
}

}  // namespace vantrel::vc1
