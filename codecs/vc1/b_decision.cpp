#include "codecs/vc1/b_decision.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codecs/vc1/coarse_motion.h"

namespace vantrel::vc1 {

namespace {

// B pictures pay when their group costs less than this share of P pictures one frame apart;
// a longer group is taken while it costs no more than this much more than the best.
constexpr double kPaying = 0.98;
constexpr double kLongerGroupSlack = 0.05;

// The sum of cost(index, x, y) over the picture's blocks.
template <typename BlockCost>
int64_t SumOverBlocks(const HalfLuma& cur, BlockCost cost) {
  const int columns = cur.Blocks(true);
  const int rows = cur.Blocks(false);
  int64_t sum = 0;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x)
      sum += cost(static_cast<size_t>(y) * columns + x, x * kCoarseBlock, y * kCoarseBlock);
  }
  return sum;
}

int64_t PCost(const HalfLuma& cur, const HalfLuma& ref) {
  const std::vector<CoarseMatch> matches = MatchAllBlocks(cur, ref);
  return SumOverBlocks(cur, [&](size_t at, int x, int y) {
    return std::min(matches[at].sad, CoarseDetail(cur, x, y));
  });
}

// The average of the two matches, rounding up as the decoder does.
int AveragedSad(const HalfLuma& cur, const HalfLuma& past, const HalfLuma& future, int bx, int by,
                CoarseMv f, CoarseMv b) {
  int sad = 0;
  for (int r = 0; r < kCoarseBlock; ++r) {
    const uint8_t* a = cur.Row(by + r) + bx;
    const uint8_t* p = past.Row(by + r + f.y) + bx + f.x;
    const uint8_t* n = future.Row(by + r + b.y) + bx + b.x;
    for (int c = 0; c < kCoarseBlock; ++c)
      sad += std::abs(a[c] - ((p[c] + n[c] + 1) >> 1));
  }
  return sad;
}

int64_t BCost(const HalfLuma& cur, const HalfLuma& past, const HalfLuma& future) {
  const std::vector<CoarseMatch> forward = MatchAllBlocks(cur, past);
  const std::vector<CoarseMatch> backward = MatchAllBlocks(cur, future);
  return SumOverBlocks(cur, [&](size_t at, int x, int y) {
    const int averaged = AveragedSad(cur, past, future, x, y, forward[at].mv, backward[at].mv);
    return std::min({forward[at].sad, backward[at].sad, averaged, CoarseDetail(cur, x, y)});
  });
}

}  // namespace

int PayingBFrames(const std::deque<HeldFrame>& pending, const Picture& previous, int maxB) {
  maxB = std::min(maxB, static_cast<int>(pending.size()) - 1);
  if (maxB <= 0)
    return 0;
  std::vector<HalfLuma> frames;
  frames.reserve(static_cast<size_t>(maxB) + 2);
  frames.emplace_back(previous.planes[0]);
  for (int j = 0; j <= maxB; ++j)
    frames.emplace_back(pending[static_cast<size_t>(j)].picture.planes[0]);
  if (frames[0].Blocks(true) == 0 || frames[0].Blocks(false) == 0)
    return maxB;
  // successive[j]: frames 1 to j as P pictures, each predicted from the one before.
  std::vector<int64_t> successive(static_cast<size_t>(maxB) + 2);
  for (int j = 1; j <= maxB + 1; ++j)
    successive[j] = successive[j - 1] + PCost(frames[j], frames[j - 1]);
  // ratios[k]: frames 1 to k + 1 as k B pictures and their anchor, against P pictures.
  std::vector<double> ratios(static_cast<size_t>(maxB) + 1);
  double lowest = kPaying;
  for (int k = 1; k <= maxB; ++k) {
    int64_t grouped = PCost(frames[k + 1], frames[0]);
    for (int j = 1; j <= k; ++j)
      grouped += BCost(frames[j], frames[0], frames[k + 1]);
    ratios[k] =
        static_cast<double>(grouped) / static_cast<double>(std::max<int64_t>(successive[k + 1], 1));
    lowest = std::min(lowest, ratios[k]);
  }
  // Of the groups that pay, the longest that pays about as well as the best.
  for (int k = maxB; k >= 1; --k) {
    if (ratios[k] < kPaying && ratios[k] <= lowest + kLongerGroupSlack)
      return k;
  }
  return 0;
}

}  // namespace vantrel::vc1
