#include "codecs/vc1/loop_filter.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "codecs/vc1/transform.h"

namespace vantrel::vc1 {

namespace {

uint8_t Clip(int v) {
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// One line across an edge between p[-1] and p[0]; `step` crosses the edge. True when the
// line counts as filtered (the step across the edge is large enough to look at).
bool FilterLine(uint8_t* p, ptrdiff_t step, int pq) {
  const int a0signed = (2 * (p[-2 * step] - p[step]) - 5 * (p[-step] - p[0]) + 4) >> 3;
  const int a0 = std::abs(a0signed);
  if (a0 >= pq)
    return false;
  const int a1 =
      std::abs((2 * (p[-4 * step] - p[-step]) - 5 * (p[-3 * step] - p[-2 * step]) + 4) >> 3);
  const int a2 = std::abs((2 * (p[0] - p[3 * step]) - 5 * (p[step] - p[2 * step]) + 4) >> 3);
  if (a1 >= a0 && a2 >= a0)
    return false;
  const int diff = p[-step] - p[0];
  const int clip = std::abs(diff) >> 1;
  if (clip == 0)
    return false;
  const int d = (5 * (a0 - std::min(a1, a2))) >> 3;
  // The correction pulls the two samples together; one pointing the other way is dropped.
  const bool towards = (a0signed < 0) != (diff < 0);
  if (towards) {
    const int c = std::min(d, clip) * (diff < 0 ? -1 : 1);
    p[-step] = Clip(p[-step] - c);
    p[0] = Clip(p[0] + c);
  }
  return true;
}

// Four lines along an edge: the third decides whether the other three are filtered.
void FilterSegment(uint8_t* p, ptrdiff_t along, ptrdiff_t across, int pq) {
  if (FilterLine(p + 2 * along, across, pq)) {
    FilterLine(p, across, pq);
    FilterLine(p + along, across, pq);
    FilterLine(p + 3 * along, across, pq);
  }
}

// The horizontal edge at row y, columns x..x+3 (vertical filtering).
void HorizontalEdge4(Plane& plane, int x, int y, int pq) {
  FilterSegment(plane.Row(y) + x, 1, plane.stride(), pq);
}
// The vertical edge at column x, rows y..y+3.
void VerticalEdge4(Plane& plane, int x, int y, int pq) {
  FilterSegment(plane.Row(y) + x, plane.stride(), 1, pq);
}

// The filter of a whole picture edge kind by edge kind, and the same done block row by block
// row, give the same picture: going down the rows, block row `by` takes its bottom horizontal
// edge (whose taps reach four samples into it) before the edges inside it and its vertical edges,
// which only touch its own rows. So a row is final once the row below it is reconstructed.
void IntraBlockRow(Plane& plane, int by, int pq) {
  const int y = (by + 1) * 8;
  if (y < plane.height()) {
    for (int x = 0; x < plane.width(); x += 4)
      HorizontalEdge4(plane, x, y, pq);
  }
  for (int x = 8; x < plane.width(); x += 8) {
    for (int r = by * 8; r < by * 8 + 8; r += 4)
      VerticalEdge4(plane, x, r, pq);
  }
}

// The edges of IntraPlane on the lines of one field (0 top, 1 bottom): rows two apart.
// `inside(x, y)` tells a luma edge inside a field-coded macroblock.
template <typename InsideFields>
void IntraField(Plane& plane, int field, int pq, InsideFields inside) {
  const ptrdiff_t fieldStride = 2 * plane.stride();
  for (int y = 8; y + field < plane.height(); y += 8) {
    for (int x = 0; x < plane.width(); x += 4) {
      if (!inside(x, y))
        FilterSegment(plane.Row(y + field) + x, 1, fieldStride, pq);
    }
  }
  for (int x = 8; x < plane.width(); x += 8) {
    for (int y = 0; y + field < plane.height(); y += 8)
      FilterSegment(plane.Row(y + field) + x, fieldStride, 1, pq);
  }
}

bool Strong(const BlockInfo& a, const BlockInfo& b) {
  return a.intra || b.intra || a.mvx != b.mvx || a.mvy != b.mvy ||
         a.oppositeField != b.oppositeField;
}

bool HasRowSplit(const BlockInfo& b) {
  const auto t = static_cast<TransformType>(b.transform);
  return t == TransformType::k8x4 || t == TransformType::k4x4;
}
bool HasColumnSplit(const BlockInfo& b) {
  const auto t = static_cast<TransformType>(b.transform);
  return t == TransformType::k4x8 || t == TransformType::k4x4;
}

// The horizontal edge between block rows by - 1 and by.
void InterEdgeBelow(Plane& plane, const BlockGrid& g, int by, int pq) {
  for (int bx = 0; bx < g.width(); ++bx) {
    const BlockInfo& top = g.At(bx, by - 1);
    const BlockInfo& bottom = g.At(bx, by);
    const bool all = Strong(top, bottom);
    if (all || ((top.pattern & 2) | (bottom.pattern & 8)))
      HorizontalEdge4(plane, bx * 8, by * 8, pq);
    if (all || ((top.pattern & 1) | (bottom.pattern & 4))) {
      HorizontalEdge4(plane, bx * 8 + 4, by * 8, pq);
    }
  }
}

// Block row by after the edge below it (see IntraBlockRow): its inner horizontal edges, then its
// vertical edges between blocks and inside them.
void InterBlockRow(Plane& plane, const BlockGrid& g, int by, int pq) {
  if (by + 1 < g.height())
    InterEdgeBelow(plane, g, by + 1, pq);
  for (int bx = 0; bx < g.width(); ++bx) {
    const BlockInfo& b = g.At(bx, by);
    if (!HasRowSplit(b))
      continue;
    if (b.pattern & 10)
      HorizontalEdge4(plane, bx * 8, by * 8 + 4, pq);
    if (b.pattern & 5)
      HorizontalEdge4(plane, bx * 8 + 4, by * 8 + 4, pq);
  }
  for (int bx = 1; bx < g.width(); ++bx) {
    const BlockInfo& left = g.At(bx - 1, by);
    const BlockInfo& right = g.At(bx, by);
    const bool all = Strong(left, right);
    if (all || ((left.pattern & 4) | (right.pattern & 8)))
      VerticalEdge4(plane, bx * 8, by * 8, pq);
    if (all || ((left.pattern & 1) | (right.pattern & 2))) {
      VerticalEdge4(plane, bx * 8, by * 8 + 4, pq);
    }
  }
  for (int bx = 0; bx < g.width(); ++bx) {
    const BlockInfo& b = g.At(bx, by);
    if (!HasColumnSplit(b))
      continue;
    if (b.pattern & 12)
      VerticalEdge4(plane, bx * 8 + 4, by * 8, pq);
    if (b.pattern & 3)
      VerticalEdge4(plane, bx * 8 + 4, by * 8 + 4, pq);
  }
}

}  // namespace

void LoopFilterIntraMbRow(Picture& picture, int mbY, int pq) {
  for (int by = 2 * mbY; by < 2 * mbY + 2; ++by)
    IntraBlockRow(picture.planes[0], by, pq);
  IntraBlockRow(picture.planes[1], mbY, pq);
  IntraBlockRow(picture.planes[2], mbY, pq);
}

void LoopFilterInterMbRow(Picture& picture, const PictureGrids& grids, int mbY, int pq) {
  for (int by = 2 * mbY; by < 2 * mbY + 2; ++by)
    InterBlockRow(picture.planes[0], grids.planes[0], by, pq);
  for (int c = 1; c < 3; ++c)
    InterBlockRow(picture.planes[c], grids.planes[c], mbY, pq);
}

void LoopFilterIntraPicture(Picture& picture, int pq) {
  for (int mbY = 0; mbY * 16 < picture.planes[0].height(); ++mbY)
    LoopFilterIntraMbRow(picture, mbY, pq);
}

void LoopFilterIntraFields(Picture& picture, int pq, const std::vector<uint8_t>& fieldTx) {
  const int mbWidth = picture.planes[0].width() / 16;
  auto insideLuma = [&](int x, int y) {
    return !fieldTx.empty() && y % 16 == 8 &&
           fieldTx[static_cast<size_t>(y / 16) * mbWidth + x / 16] != 0;
  };
  auto never = [](int, int) { return false; };
  for (int field = 0; field < 2; ++field) {
    IntraField(picture.planes[0], field, pq, insideLuma);
    IntraField(picture.planes[1], field, pq, never);
    IntraField(picture.planes[2], field, pq, never);
  }
}

void LoopFilterInterPicture(Picture& picture, const PictureGrids& grids, int pq) {
  for (int mbY = 0; mbY * 16 < picture.planes[0].height(); ++mbY)
    LoopFilterInterMbRow(picture, grids, mbY, pq);
}

namespace {

struct InterlacedMb {
  int mbX;
  int mbY;
  bool top;     // first macroblock row
  bool bottom;  // last macroblock row
  bool right;   // last macroblock column
  bool fieldTx;
  const uint8_t* transforms;
};

bool SplitsRows(uint8_t t) {
  return t == static_cast<uint8_t>(TransformType::k8x4) ||
         t == static_cast<uint8_t>(TransformType::k4x4);
}
bool SplitsColumns(uint8_t t) {
  return t == static_cast<uint8_t>(TransformType::k4x8) ||
         t == static_cast<uint8_t>(TransformType::k4x4);
}

// Eight columns from x across the edge above row y, the lines of y's field.
void FieldRowEdge(Plane& plane, int x, int y, int pq) {
  const ptrdiff_t across = 2 * plane.stride();
  FilterSegment(plane.Row(y) + x, 1, across, pq);
  FilterSegment(plane.Row(y) + x + 4, 1, across, pq);
}

// The edge left of column x on `lines` lines of one field from row y (4 or 8).
void FieldColumnEdge(Plane& plane, int x, int y, int lines, int pq) {
  const ptrdiff_t along = 2 * plane.stride();
  for (int i = 0; i < lines; i += 4)
    FilterSegment(plane.Row(y + 2 * i) + x, along, 1, pq);
}

void InterlacedRowEdges(Picture& picture, const InterlacedMb& m, int pq) {
  Plane& luma = picture.planes[0];
  for (int n = 0; n < 4; ++n) {
    const int x = m.mbX * 16 + (n & 1) * 8;
    const int y = m.mbY * 16 + (n & 2) * 4;
    const bool split = SplitsRows(m.transforms[n]);
    if (m.fieldTx) {
      const int field = n < 2 ? 0 : 1;
      if (split)
        FieldRowEdge(luma, x, m.mbY * 16 + 8 + field, pq);
      if (!m.bottom)
        FieldRowEdge(luma, x, m.mbY * 16 + 16 + field, pq);
      continue;
    }
    if (n >= 2 && m.bottom)
      continue;
    if (split && (n >= 2 || !m.top)) {
      FieldRowEdge(luma, x, y + 4, pq);
      FieldRowEdge(luma, x, y + 5, pq);
    }
    FieldRowEdge(luma, x, y + 8, pq);
    FieldRowEdge(luma, x, y + 9, pq);
  }
  for (int c = 1; c < 3; ++c) {
    if (m.bottom)
      continue;
    Plane& plane = picture.planes[c];
    const int x = m.mbX * 8;
    const int y = m.mbY * 8;
    if (!m.top && SplitsRows(m.transforms[3 + c])) {
      FieldRowEdge(plane, x, y + 4, pq);
      FieldRowEdge(plane, x, y + 5, pq);
    }
    FieldRowEdge(plane, x, y + 8, pq);
    FieldRowEdge(plane, x, y + 9, pq);
  }
}

void InterlacedColumnEdges(Picture& picture, const InterlacedMb& m, int pq) {
  Plane& luma = picture.planes[0];
  for (int n = 0; n < 4; ++n) {
    const int x = m.mbX * 16 + (n & 1) * 8;
    const bool split = SplitsColumns(m.transforms[n]);
    const bool edge = !m.right || (n & 1) == 0;  // the macroblock's right edge is the next one's
    if (m.fieldTx) {
      const int y = m.mbY * 16 + (n < 2 ? 0 : 1);
      if (split)
        FieldColumnEdge(luma, x + 4, y, 8, pq);
      if (edge)
        FieldColumnEdge(luma, x + 8, y, 8, pq);
      continue;
    }
    const int y = m.mbY * 16 + (n & 2) * 4;
    for (int field = 0; field < 2 && split; ++field)
      FieldColumnEdge(luma, x + 4, y + field, 4, pq);
    for (int field = 0; field < 2 && edge; ++field)
      FieldColumnEdge(luma, x + 8, y + field, 4, pq);
  }
  for (int c = 1; c < 3; ++c) {
    Plane& plane = picture.planes[c];
    const int x = m.mbX * 8;
    const int y = m.mbY * 8;
    for (int field = 0; field < 2 && SplitsColumns(m.transforms[3 + c]); ++field)
      FieldColumnEdge(plane, x + 4, y + field, 4, pq);
    for (int field = 0; field < 2 && !m.right; ++field)
      FieldColumnEdge(plane, x + 8, y + field, 4, pq);
  }
}

}  // namespace

void LoopFilterInterlacedP(Picture& picture, int pq, const std::vector<uint8_t>& fieldTx,
                           const std::vector<uint8_t>& transforms) {
  const int mbWidth = picture.planes[0].width() / 16;
  const int mbHeight = picture.planes[0].height() / 16;
  auto each = [&](auto edges) {
    for (int mbY = 0; mbY < mbHeight; ++mbY) {
      for (int mbX = 0; mbX < mbWidth; ++mbX) {
        const size_t at = static_cast<size_t>(mbY) * mbWidth + mbX;
        const InterlacedMb m{mbX,
                             mbY,
                             mbY == 0,
                             mbY == mbHeight - 1,
                             mbX == mbWidth - 1,
                             fieldTx[at] != 0,
                             &transforms[6 * at]};
        edges(picture, m, pq);
      }
    }
  };
  // Every horizontal edge before any vertical one, as the decoder's delayed order comes to.
  each(InterlacedRowEdges);
  each(InterlacedColumnEdges);
}

}  // namespace vantrel::vc1
