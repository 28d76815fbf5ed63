#include "codecs/vc1/loop_filter.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "codecs/vc1/transform.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include "codecs/vc1/simd_transpose.h"
#endif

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

#if !defined(__SSE2__)
// Two segments one after the other, each filtered where its bit of `segments` is set.
void FilterSegments(uint8_t* p, ptrdiff_t along, ptrdiff_t across, int pq, int segments) {
  if (segments & 1)
    FilterSegment(p, along, across, pq);
  if (segments & 2)
    FilterSegment(p + 4 * along, along, across, pq);
}
#endif

#if defined(__SSE2__)
// FilterLine on eight lines at once, a line to each 16-bit lane: s[k] holds sample k - 4 of every
// line, and s[3], s[4] (the samples either side of the edge) are filtered in place. Lanes 0-3
// and 4-7 are segments, filtered where their bit of `segments` is set and their third line is.
// Every intermediate fits 16 bits: the tap sums of 8-bit samples stay within +-1800.
void FilterLines8(__m128i s[8], int pq, int segments) {
  auto taps = [](__m128i a, __m128i b, __m128i c, __m128i d) {
    // (2 (a - d) - 5 (b - c) + 4) >> 3
    const __m128i twice = _mm_slli_epi16(_mm_sub_epi16(a, d), 1);
    const __m128i bc = _mm_sub_epi16(b, c);
    const __m128i five = _mm_add_epi16(_mm_slli_epi16(bc, 2), bc);
    return _mm_srai_epi16(_mm_add_epi16(_mm_sub_epi16(twice, five), _mm_set1_epi16(4)), 3);
  };
  auto abs16 = [](__m128i v) {
    const __m128i sign = _mm_srai_epi16(v, 15);
    return _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
  };
  const __m128i zero = _mm_setzero_si128();
  const __m128i a0signed = taps(s[2], s[3], s[4], s[5]);
  const __m128i a0 = abs16(a0signed);
  const __m128i a1 = abs16(taps(s[0], s[1], s[2], s[3]));
  const __m128i a2 = abs16(taps(s[4], s[5], s[6], s[7]));
  const __m128i least = _mm_min_epi16(a1, a2);
  const __m128i diff = _mm_sub_epi16(s[3], s[4]);
  const __m128i clip = _mm_srai_epi16(abs16(diff), 1);
  // The line counts as filtered: a0 < pq, one of a1, a2 below a0, and a step to pull in.
  __m128i filtered = _mm_cmplt_epi16(a0, _mm_set1_epi16(static_cast<int16_t>(pq)));
  filtered = _mm_and_si128(filtered, _mm_cmplt_epi16(least, a0));
  filtered = _mm_andnot_si128(_mm_cmpeq_epi16(clip, zero), filtered);
  // The third line of each segment decides for the segment.
  __m128i decides = _mm_shufflehi_epi16(_mm_shufflelo_epi16(filtered, 0xAA), 0xAA);
  const __m128i enabled = _mm_set_epi16(
      static_cast<int16_t>(segments & 2 ? -1 : 0), static_cast<int16_t>(segments & 2 ? -1 : 0),
      static_cast<int16_t>(segments & 2 ? -1 : 0), static_cast<int16_t>(segments & 2 ? -1 : 0),
      static_cast<int16_t>(segments & 1 ? -1 : 0), static_cast<int16_t>(segments & 1 ? -1 : 0),
      static_cast<int16_t>(segments & 1 ? -1 : 0), static_cast<int16_t>(segments & 1 ? -1 : 0));
  decides = _mm_and_si128(decides, enabled);
  // Only a correction that pulls the two samples together is applied.
  const __m128i towards =
      _mm_xor_si128(_mm_cmplt_epi16(a0signed, zero), _mm_cmplt_epi16(diff, zero));
  const __m128i apply = _mm_and_si128(_mm_and_si128(filtered, decides), towards);
  const __m128i gap = _mm_sub_epi16(a0, least);
  const __m128i d = _mm_srai_epi16(_mm_add_epi16(_mm_slli_epi16(gap, 2), gap), 3);
  __m128i c = _mm_and_si128(_mm_min_epi16(d, clip), apply);
  // With the sign of diff: c where diff >= 0, -c where it is negative.
  const __m128i negative = _mm_cmplt_epi16(diff, zero);
  c = _mm_sub_epi16(_mm_xor_si128(c, negative), negative);
  const __m128i top = _mm_set1_epi16(255);
  s[3] = _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(s[3], c), zero), top);
  s[4] = _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(s[4], c), zero), top);
}

__m128i LoadWide8(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_setzero_si128());
}

#endif

// The horizontal edge at row y, columns x..x+7 (vertical filtering): two segments, each
// filtered where its bit of `segments` is set (bit 0 the left one).
void HorizontalEdge8(Plane& plane, int x, int y, int pq, int segments) {
  uint8_t* p = plane.Row(y) + x;
  const ptrdiff_t stride = plane.stride();
#if defined(__SSE2__)
  if (segments == 0)
    return;
  __m128i s[8];
  for (int k = 0; k < 8; ++k)
    s[k] = LoadWide8(p + (k - 4) * stride);
  FilterLines8(s, pq, segments);
  const __m128i packed = _mm_packus_epi16(s[3], s[4]);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p - stride), packed);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_unpackhi_epi64(packed, packed));
#else
  FilterSegments(p, 1, stride, pq, segments);
#endif
}

// The vertical edge at column x, rows y..y+7: two segments as above (bit 0 the upper one).
void VerticalEdge8(Plane& plane, int x, int y, int pq, int segments) {
  uint8_t* p = plane.Row(y) + x;
  const ptrdiff_t stride = plane.stride();
#if defined(__SSE2__)
  if (segments == 0)
    return;
  __m128i s[8];
  for (int r = 0; r < 8; ++r)
    s[r] = LoadWide8(p + r * stride - 4);
  Transpose8x8(s);
  FilterLines8(s, pq, segments);
  // Samples -1 and 0 of each row, side by side.
  alignas(16) uint8_t pairs[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(pairs),
                  _mm_unpacklo_epi8(_mm_packus_epi16(s[3], s[3]), _mm_packus_epi16(s[4], s[4])));
  for (int r = 0; r < 8; ++r)
    std::memcpy(p + r * stride - 1, pairs + 2 * r, 2);
#else
  FilterSegments(p, stride, 1, pq, segments);
#endif
}

// The filter of a whole picture edge kind by edge kind, and the same done block row by block
// row, give the same picture: going down the rows, block row `by` takes its bottom horizontal
// edge (whose taps reach four samples into it) before the edges inside it and its vertical edges,
// which only touch its own rows. So a row is final once the row below it is reconstructed.
void IntraBlockRow(Plane& plane, int by, int pq) {
  const int y = (by + 1) * 8;
  if (y < plane.height()) {
    for (int x = 0; x < plane.width(); x += 8)
      HorizontalEdge8(plane, x, y, pq, 3);
  }
  for (int x = 8; x < plane.width(); x += 8)
    VerticalEdge8(plane, x, by * 8, pq, 3);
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
    const bool left = all || ((top.pattern & 2) | (bottom.pattern & 8));
    const bool right = all || ((top.pattern & 1) | (bottom.pattern & 4));
    HorizontalEdge8(plane, bx * 8, by * 8, pq, left | right << 1);
  }
}

// Block row by after the edge below it (see IntraBlockRow): its inner horizontal edges, then its
// vertical edges between blocks and inside them.
void InterBlockRow(Plane& plane, const BlockGrid& g, int by, int pq) {
  if (by + 1 < g.height())
    InterEdgeBelow(plane, g, by + 1, pq);
  for (int bx = 0; bx < g.width(); ++bx) {
    const BlockInfo& b = g.At(bx, by);
    if (HasRowSplit(b))
      HorizontalEdge8(plane, bx * 8, by * 8 + 4, pq,
                      (b.pattern & 10 ? 1 : 0) | (b.pattern & 5 ? 2 : 0));
  }
  for (int bx = 1; bx < g.width(); ++bx) {
    const BlockInfo& left = g.At(bx - 1, by);
    const BlockInfo& right = g.At(bx, by);
    const bool all = Strong(left, right);
    const bool upper = all || ((left.pattern & 4) | (right.pattern & 8));
    const bool lower = all || ((left.pattern & 1) | (right.pattern & 2));
    VerticalEdge8(plane, bx * 8, by * 8, pq, upper | lower << 1);
  }
  for (int bx = 0; bx < g.width(); ++bx) {
    const BlockInfo& b = g.At(bx, by);
    if (HasColumnSplit(b))
      VerticalEdge8(plane, bx * 8 + 4, by * 8, pq,
                    (b.pattern & 12 ? 1 : 0) | (b.pattern & 3 ? 2 : 0));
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
