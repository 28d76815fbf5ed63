/*
 * Filters a picture's three planes in place as signed samples, then writes the intra blocks out as
 * pixels. For each plane, EdgeRule picks the block edges, SmoothPlane runs SmoothLine on eight
 * lines per edge, and PutIntraBlocks converts the result. A plane must be smoothed completely
 * before it is converted, because clamping happens only in that last step.
 */
#include "codecs/vc1/overlap.h"

#include <algorithm>

namespace vantrel::vc1 {

namespace {

// Two samples each side of the edge, p[-2] p[-1] | p[0] p[1], `step` apart across it; the
// rounding alternates along the edge.
void SmoothLine(int16_t* p, int step, int line) {
  const int rnd1 = (line & 1) ? 3 : 4;
  const int rnd2 = 7 - rnd1;
  const int a = p[-2 * step];
  const int b = p[-step];
  const int c = p[0];
  const int d = p[step];
  const int d1 = a - d;
  const int d2 = a - d + b - c;
  p[-2 * step] = static_cast<int16_t>((a * 8 - d1 + rnd1) >> 3);
  p[-step] = static_cast<int16_t>((b * 8 - d2 + rnd2) >> 3);
  p[0] = static_cast<int16_t>((c * 8 + d2 + rnd1) >> 3);
  p[step] = static_cast<int16_t>((d * 8 + d1 + rnd2) >> 3);
}

// Whether the edge between blocks (x0, y0) and (x1, y1) of plane c is smoothed.
struct EdgeRule {
  const BlockGrid& g;
  const std::vector<uint8_t>* mbFlags;
  int shift;  // blocks to macroblocks: 1 for luma, 0 for chroma
  bool Flagged(int x, int y) const {
    // Flags are stored row by row: in a luma grid 8 blocks wide, block (5, 2) reads flag 1 * 4 + 2
    // = 6.
    const int mbWidth = g.width() >> shift;
    return (*mbFlags)[static_cast<size_t>(y >> shift) * mbWidth + (x >> shift)] != 0;
  }
  bool operator()(int x0, int y0, int x1, int y1) const {
    if (!g.At(x0, y0).intra || !g.At(x1, y1).intra)
      return false;
    return mbFlags == nullptr || (Flagged(x0, y0) && Flagged(x1, y1));
  }
};

void SmoothPlane(SignedPicture& s, int c, const EdgeRule& smoothed, bool acrossRows) {
  const BlockGrid& g = smoothed.g;
  const int width = s.width[c];
  for (int by = 0; by < g.height(); ++by) {
    for (int bx = 1; bx < g.width(); ++bx) {
      if (!smoothed(bx - 1, by, bx, by))
        continue;
      for (int line = 0; line < 8; ++line)
        SmoothLine(s.Row(c, by * 8 + line) + bx * 8, 1, line);
    }
  }
  // This pass reads samples the first one has already changed near block corners, so swapping the
  // two would change the output.
  for (int by = 1; acrossRows && by < g.height(); ++by) {
    for (int bx = 0; bx < g.width(); ++bx) {
      if (!smoothed(bx, by - 1, bx, by))
        continue;
      for (int line = 0; line < 8; ++line)
        SmoothLine(s.Row(c, by * 8) + bx * 8 + line, width, line);
    }
  }
}

void PutIntraBlocks(SignedPicture& s, int c, const BlockGrid& g, Plane& out) {
  for (int by = 0; by < g.height(); ++by) {
    for (int bx = 0; bx < g.width(); ++bx) {
      // Other blocks keep what `recon` already holds.
      if (!g.At(bx, by).intra)
        continue;
      for (int r = 0; r < 8; ++r) {
        const int16_t* src = s.Row(c, by * 8 + r) + bx * 8;
        uint8_t* dst = out.Row(by * 8 + r) + bx * 8;
        for (int x = 0; x < 8; ++x)
          dst[x] = static_cast<uint8_t>(std::clamp(src[x] + 128, 0, 255));
      }
    }
  }
}

}  // namespace

void OverlapSmooth(SignedPicture& samples, const PictureGrids& grids, Picture& recon,
                   const std::vector<uint8_t>* mbFlags, bool acrossRows) {
  for (int c = 0; c < 3; ++c) {
    SmoothPlane(samples, c, EdgeRule{grids.planes[c], mbFlags, c == 0 ? 1 : 0}, acrossRows);
    PutIntraBlocks(samples, c, grids.planes[c], recon.planes[c]);
  }
}

}  // namespace vantrel::vc1
