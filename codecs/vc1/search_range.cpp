#include "codecs/vc1/search_range.h"

#include <algorithm>
#include <cstdlib>

namespace vantrel::vc1 {

namespace {

// The longer component of a quarter-pel MV, in whole pixels.
int Longest(int mvx, int mvy) {
  return (std::max(std::abs(mvx), std::abs(mvy)) + 3) / 4;
}

}  // namespace

int MacroblockSearchRadius(const BlockGrid& luma, int mbX, int mbY, const MvPredictor& pred,
                           int base, int limit) {
  int longest = Longest(pred.x, pred.y);
  // The left, top and top-right macroblocks' nearest blocks.
  const int neighbours[3][2] = {
      {2 * mbX - 1, 2 * mbY}, {2 * mbX, 2 * mbY - 1}, {2 * mbX + 2, 2 * mbY - 1}};
  for (const auto& n : neighbours) {
    if (luma.Inside(n[0], n[1])) {
      const BlockInfo& b = luma.At(n[0], n[1]);
      longest = std::max(longest, Longest(b.mvx, b.mvy));
    }
  }
  return std::clamp(base / 2 + 2 * longest, std::min(base / 2, limit), limit);
}

}  // namespace vantrel::vc1
