/*
 * Averages luma 2x2 into a half-size copy, then finds for each 8x8 block of one such copy a close
 * match in another. MatchAllBlocks goes through the blocks in raster order and hands the MVs it
 * has already found to Search, which scores them with CoarseSad and walks on from the best.
 * CoarseDetail uses no reference and sums absolute differences as CoarseSad does, so the two
 * results are on the same scale.
 */
#include "codecs/vc1/coarse_motion.h"

#include <algorithm>
#include <cstdlib>

namespace vantrel::vc1 {

HalfLuma::HalfLuma(const Plane& luma)
    : width_(luma.width() / 2), height_(luma.height() / 2), stride_(width_ + 2 * kMargin) {
  samples_.resize(static_cast<size_t>(stride_) * (height_ + 2 * kMargin));
  for (int y = -kMargin; y < height_ + kMargin; ++y) {
    // Clamping fills the margin with the nearest edge average. The half sizes round down, so sy +
    // 1 stays inside the luma and an odd last row or column is left out.
    const int sy = 2 * std::clamp(y, 0, height_ - 1);
    const uint8_t* top = luma.Row(sy);
    const uint8_t* bottom = luma.Row(sy + 1);
    uint8_t* out = Row(y);
    for (int x = -kMargin; x < width_ + kMargin; ++x) {
      const int sx = 2 * std::clamp(x, 0, width_ - 1);
      out[x] = static_cast<uint8_t>((top[sx] + top[sx + 1] + bottom[sx] + bottom[sx + 1] + 2) >> 2);
    }
  }
}

int CoarseSad(const HalfLuma& cur, const HalfLuma& ref, int bx, int by, CoarseMv mv) {
  int sad = 0;
  for (int r = 0; r < kCoarseBlock; ++r) {
    const uint8_t* a = cur.Row(by + r) + bx;
    const uint8_t* b = ref.Row(by + r + mv.y) + bx + mv.x;
    for (int c = 0; c < kCoarseBlock; ++c)
      sad += std::abs(a[c] - b[c]);
  }
  return sad;
}

int CoarseDetail(const HalfLuma& cur, int bx, int by) {
  int sum = 0;
  for (int r = 0; r < kCoarseBlock; ++r) {
    const uint8_t* a = cur.Row(by + r) + bx;
    for (int c = 0; c < kCoarseBlock; ++c)
      sum += a[c];
  }
  // Rounded to nearest: a sum of 100 gives (100 + 32) / 64 = 2.
  const int mean = (sum + kCoarseBlock * kCoarseBlock / 2) / (kCoarseBlock * kCoarseBlock);
  int detail = 0;
  for (int r = 0; r < kCoarseBlock; ++r) {
    const uint8_t* a = cur.Row(by + r) + bx;
    for (int c = 0; c < kCoarseBlock; ++c)
      detail += std::abs(a[c] - mean);
  }
  return detail;
}

namespace {

// The best of the candidates, then small steps downhill.
CoarseMatch Search(const HalfLuma& cur, const HalfLuma& ref, int bx, int by,
                   const CoarseMv* candidates, int count) {
  // CoarseSad checks no bounds: a block inside the picture may move 16 samples and still read
  // within the 24-sample margin.
  auto inReach = [](CoarseMv mv) {
    return std::abs(mv.x) <= kCoarseReach && std::abs(mv.y) <= kCoarseReach;
  };
  // The zero MV is the first best, and later ones must be strictly lower, so ties keep it.
  CoarseMatch best{{}, CoarseSad(cur, ref, bx, by, {})};
  for (int i = 0; i < count; ++i) {
    if (!inReach(candidates[i]))
      continue;
    const int sad = CoarseSad(cur, ref, bx, by, candidates[i]);
    if (sad < best.sad)
      best = {candidates[i], sad};
  }
  static const CoarseMv kSteps[8] = {{1, 0}, {-1, 0}, {0, 1},  {0, -1},
                                     {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
  // Each round tries the eight neighbours of a fixed centre and ends the search when none lowers
  // the SAD.
  for (int round = 0; round < 2 * kCoarseReach; ++round) {
    const CoarseMatch centre = best;
    for (const CoarseMv& step : kSteps) {
      const CoarseMv mv{centre.mv.x + step.x, centre.mv.y + step.y};
      if (!inReach(mv))
        continue;
      const int sad = CoarseSad(cur, ref, bx, by, mv);
      if (sad < best.sad)
        best = {mv, sad};
    }
    if (best.mv.x == centre.mv.x && best.mv.y == centre.mv.y)
      break;
  }
  return best;
}

}  // namespace

std::vector<CoarseMatch> MatchAllBlocks(const HalfLuma& cur, const HalfLuma& ref) {
  const int columns = cur.Blocks(true);
  const int rows = cur.Blocks(false);
  std::vector<CoarseMatch> matches(static_cast<size_t>(columns) * rows);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      // Left, above and above right are already matched in raster order; blocks at the edges have
      // fewer.
      CoarseMv candidates[3];
      int count = 0;
      const size_t at = static_cast<size_t>(y) * columns + x;
      if (x > 0)
        candidates[count++] = matches[at - 1].mv;
      if (y > 0)
        candidates[count++] = matches[at - columns].mv;
      if (y > 0 && x + 1 < columns)
        candidates[count++] = matches[at - columns + 1].mv;
      matches[at] = Search(cur, ref, x * kCoarseBlock, y * kCoarseBlock, candidates, count);
    }
  }
  return matches;
}

}  // namespace vantrel::vc1
