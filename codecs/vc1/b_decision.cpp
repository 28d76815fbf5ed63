#include "codecs/vc1/b_decision.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace vantrel::vc1 {

namespace {

// Blocks of 8x8 half-size samples (a macroblock each), matched up to this far in either
// direction: a margin of the same size around the picture repeats its edges.
constexpr int kBlock = 8;
constexpr int kReach = 16;
// B pictures pay when their group costs less than this share of P pictures one frame apart;
// a longer group is taken while it costs no more than this much more than the best.
constexpr double kPaying = 0.98;
constexpr double kLongerGroupSlack = 0.05;

// The luma at half size in each direction, with a margin of kReach + kBlock samples.
class HalfLuma {
 public:
  explicit HalfLuma(const Plane& luma)
      : width_(luma.width() / 2), height_(luma.height() / 2), stride_(width_ + 2 * kMargin) {
    samples_.resize(static_cast<size_t>(stride_) * (height_ + 2 * kMargin));
    for (int y = -kMargin; y < height_ + kMargin; ++y) {
      const int sy = 2 * std::clamp(y, 0, height_ - 1);
      const uint8_t* top = luma.Row(sy);
      const uint8_t* bottom = luma.Row(sy + 1);
      uint8_t* out = Row(y);
      for (int x = -kMargin; x < width_ + kMargin; ++x) {
        const int sx = 2 * std::clamp(x, 0, width_ - 1);
        out[x] =
            static_cast<uint8_t>((top[sx] + top[sx + 1] + bottom[sx] + bottom[sx + 1] + 2) >> 2);
      }
    }
  }
  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return stride_; }
  const uint8_t* Row(int y) const {
    return samples_.data() + static_cast<size_t>(y + kMargin) * stride_ + kMargin;
  }

 private:
  static constexpr int kMargin = kReach + kBlock;
  uint8_t* Row(int y) {
    return samples_.data() + static_cast<size_t>(y + kMargin) * stride_ + kMargin;
  }

  int width_;
  int height_;
  int stride_;
  std::vector<uint8_t> samples_;
};

struct Mv {
  int x = 0;
  int y = 0;
};

int Sad(const HalfLuma& cur, const HalfLuma& ref, int bx, int by, Mv mv) {
  int sad = 0;
  for (int r = 0; r < kBlock; ++r) {
    const uint8_t* a = cur.Row(by + r) + bx;
    const uint8_t* b = ref.Row(by + r + mv.y) + bx + mv.x;
    for (int c = 0; c < kBlock; ++c)
      sad += std::abs(a[c] - b[c]);
  }
  return sad;
}

// The block's own detail, standing in for what coding it without a reference would cost.
int Detail(const HalfLuma& cur, int bx, int by) {
  int sum = 0;
  for (int r = 0; r < kBlock; ++r) {
    const uint8_t* a = cur.Row(by + r) + bx;
    for (int c = 0; c < kBlock; ++c)
      sum += a[c];
  }
  const int mean = (sum + kBlock * kBlock / 2) / (kBlock * kBlock);
  int detail = 0;
  for (int r = 0; r < kBlock; ++r) {
    const uint8_t* a = cur.Row(by + r) + bx;
    for (int c = 0; c < kBlock; ++c)
      detail += std::abs(a[c] - mean);
  }
  return detail;
}

struct Match {
  Mv mv;
  int sad = 0;
};

// The best of the candidates, then small steps downhill.
Match Search(const HalfLuma& cur, const HalfLuma& ref, int bx, int by, const Mv* candidates,
             int count) {
  auto inReach = [](Mv mv) { return std::abs(mv.x) <= kReach && std::abs(mv.y) <= kReach; };
  Match best{{}, Sad(cur, ref, bx, by, {})};
  for (int i = 0; i < count; ++i) {
    if (!inReach(candidates[i]))
      continue;
    const int sad = Sad(cur, ref, bx, by, candidates[i]);
    if (sad < best.sad)
      best = {candidates[i], sad};
  }
  static const Mv kSteps[8] = {{1, 0}, {-1, 0}, {0, 1},  {0, -1},
                               {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
  for (int round = 0; round < 2 * kReach; ++round) {
    const Match centre = best;
    for (const Mv& step : kSteps) {
      const Mv mv{centre.mv.x + step.x, centre.mv.y + step.y};
      if (!inReach(mv))
        continue;
      const int sad = Sad(cur, ref, bx, by, mv);
      if (sad < best.sad)
        best = {mv, sad};
    }
    if (best.mv.x == centre.mv.x && best.mv.y == centre.mv.y)
      break;
  }
  return best;
}

int Blocks(const HalfLuma& p, bool across) {
  return (across ? p.width() : p.height()) / kBlock;
}

// Every block's match in `ref`, each searched from its left and upper neighbours' MVs.
std::vector<Match> MatchAll(const HalfLuma& cur, const HalfLuma& ref) {
  const int columns = Blocks(cur, true);
  const int rows = Blocks(cur, false);
  std::vector<Match> matches(static_cast<size_t>(columns) * rows);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      Mv candidates[3];
      int count = 0;
      const size_t at = static_cast<size_t>(y) * columns + x;
      if (x > 0)
        candidates[count++] = matches[at - 1].mv;
      if (y > 0)
        candidates[count++] = matches[at - columns].mv;
      if (y > 0 && x + 1 < columns)
        candidates[count++] = matches[at - columns + 1].mv;
      matches[at] = Search(cur, ref, x * kBlock, y * kBlock, candidates, count);
    }
  }
  return matches;
}

// The sum of cost(index, x, y) over the picture's blocks.
template <typename BlockCost>
int64_t SumOverBlocks(const HalfLuma& cur, BlockCost cost) {
  const int columns = Blocks(cur, true);
  const int rows = Blocks(cur, false);
  int64_t sum = 0;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x)
      sum += cost(static_cast<size_t>(y) * columns + x, x * kBlock, y * kBlock);
  }
  return sum;
}

int64_t PCost(const HalfLuma& cur, const HalfLuma& ref) {
  const std::vector<Match> matches = MatchAll(cur, ref);
  return SumOverBlocks(
      cur, [&](size_t at, int x, int y) { return std::min(matches[at].sad, Detail(cur, x, y)); });
}

// The average of the two matches, rounding up as the decoder does.
int AveragedSad(const HalfLuma& cur, const HalfLuma& past, const HalfLuma& future, int bx, int by,
                Mv f, Mv b) {
  int sad = 0;
  for (int r = 0; r < kBlock; ++r) {
    const uint8_t* a = cur.Row(by + r) + bx;
    const uint8_t* p = past.Row(by + r + f.y) + bx + f.x;
    const uint8_t* n = future.Row(by + r + b.y) + bx + b.x;
    for (int c = 0; c < kBlock; ++c)
      sad += std::abs(a[c] - ((p[c] + n[c] + 1) >> 1));
  }
  return sad;
}

int64_t BCost(const HalfLuma& cur, const HalfLuma& past, const HalfLuma& future) {
  const std::vector<Match> forward = MatchAll(cur, past);
  const std::vector<Match> backward = MatchAll(cur, future);
  return SumOverBlocks(cur, [&](size_t at, int x, int y) {
    const int averaged = AveragedSad(cur, past, future, x, y, forward[at].mv, backward[at].mv);
    return std::min({forward[at].sad, backward[at].sad, averaged, Detail(cur, x, y)});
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
  if (Blocks(frames[0], true) == 0 || Blocks(frames[0], false) == 0)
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
