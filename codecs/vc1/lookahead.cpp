#include "codecs/vc1/lookahead.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace vantrel::vc1 {

namespace {

// Luma means of 8x8 blocks: motion of a few pixels barely moves them, a new scene moves all.
struct Thumbnail {
  int width = 0;
  int height = 0;
  std::vector<int> means;
};

Thumbnail Thumb(const Picture& picture) {
  const Plane& luma = picture.planes[0];
  Thumbnail t;
  t.width = luma.width() / 8;
  t.height = luma.height() / 8;
  t.means.resize(static_cast<size_t>(t.width) * t.height);
  for (int by = 0; by < t.height; ++by) {
    for (int bx = 0; bx < t.width; ++bx) {
      int sum = 0;
      for (int y = 0; y < 8; ++y) {
        const uint8_t* row = luma.Row(by * 8 + y) + bx * 8;
        for (int x = 0; x < 8; ++x)
          sum += row[x];
      }
      t.means[static_cast<size_t>(by) * t.width + bx] = (sum + 32) >> 6;
    }
  }
  return t;
}

struct Estimate {
  int64_t change = 0;    // against the frame before
  int64_t activity = 0;  // between neighbouring blocks of the frame itself
};

Estimate Compare(const Thumbnail& before, const Thumbnail& now) {
  Estimate e;
  for (int y = 0; y < now.height; ++y) {
    for (int x = 0; x < now.width; ++x) {
      const size_t at = static_cast<size_t>(y) * now.width + x;
      e.change += std::abs(now.means[at] - before.means[at]);
      if (x > 0)
        e.activity += std::abs(now.means[at] - now.means[at - 1]);
      if (y > 0)
        e.activity += std::abs(now.means[at] - now.means[at - now.width]);
    }
  }
  // A flat picture still has a little activity, so that noise alone is no cut.
  e.activity = std::max<int64_t>(e.activity, static_cast<int64_t>(now.means.size()) * 2);
  return e;
}

// A new scene changes the block means by more than its own detail varies them; fast motion
// by a good part of that.
bool IsCut(const Estimate& e) {
  return e.change * 10 > e.activity * 6;
}
bool IsFast(const Estimate& e) {
  return e.change * 10 > e.activity * 3;
}

}  // namespace

GroupPlan PlanGroup(const std::deque<HeldFrame>& pending, const Picture* previous, int maxB,
                    int lookahead) {
  GroupPlan plan;
  const int limit = std::min<int>(maxB, static_cast<int>(pending.size()) - 1);
  if (lookahead == 0 || previous == nullptr) {
    plan.bFrames = std::max(limit, 0);
    return plan;
  }
  Thumbnail before = Thumb(*previous);
  for (int j = 0; j <= limit; ++j) {
    Thumbnail now = Thumb(pending[static_cast<size_t>(j)].picture);
    const Estimate e = Compare(before, now);
    if (IsCut(e)) {
      plan.bFrames = j;
      plan.cut = true;
      return plan;
    }
    // Across fast motion the frame is better an anchor than a B picture predicted from far.
    if (IsFast(e) || j == limit) {
      plan.bFrames = j;
      return plan;
    }
    before = std::move(now);
  }
  return plan;
}

double GroupWeight(const std::deque<HeldFrame>& pending, const Picture& previous, int count) {
  if (pending.empty() || count < 1)
    return 1;
  Thumbnail before = Thumb(previous);
  double group = 0;
  double all = 0;
  for (size_t j = 0; j < pending.size(); ++j) {
    Thumbnail now = Thumb(pending[j].picture);
    const Estimate e = Compare(before, now);
    // A change costs what it changes, with a floor for the detail every picture codes.
    const double cost = static_cast<double>(e.change) + static_cast<double>(e.activity) / 8;
    all += cost;
    if (j < static_cast<size_t>(count))
      group += cost;
    before = std::move(now);
  }
  const double mean = all / static_cast<double>(pending.size());
  return mean > 0 ? std::clamp(group / count / mean, 0.5, 2.0) : 1.0;
}

}  // namespace vantrel::vc1
