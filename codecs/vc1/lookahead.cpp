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
  int64_t change = 0;    // against the frame before, at the best whole shift of the picture
  int shift = 0;         // that shift's larger component, in blocks
  int64_t activity = 0;  // between neighbouring blocks of the frame itself
};

// Pans up to this many blocks (8 pixels each) a frame are followed.
constexpr int kMaxShift = 6;

// The difference of `now` from `before` shifted by (dx, dy) blocks, scaled from the overlap
// to the whole picture; -1 when they overlap by less than half.
int64_t ShiftedChange(const Thumbnail& before, const Thumbnail& now, int dx, int dy) {
  int64_t sum = 0;
  int64_t count = 0;
  for (int y = std::max(0, -dy); y < std::min(now.height, now.height - dy); ++y) {
    const int* a = &now.means[static_cast<size_t>(y) * now.width];
    const int* b = &before.means[static_cast<size_t>(y + dy) * now.width];
    for (int x = std::max(0, -dx); x < std::min(now.width, now.width - dx); ++x) {
      sum += std::abs(a[x] - b[x + dx]);
      ++count;
    }
  }
  const int64_t total = static_cast<int64_t>(now.means.size());
  if (count * 2 < total)
    return -1;
  return sum * total / count;
}

Estimate Compare(const Thumbnail& before, const Thumbnail& now) {
  Estimate e;
  const int64_t still = ShiftedChange(before, now, 0, 0);
  e.change = still;
  for (int dy = -kMaxShift; dy <= kMaxShift; ++dy) {
    for (int dx = -kMaxShift; dx <= kMaxShift; ++dx) {
      const int64_t c = ShiftedChange(before, now, dx, dy);
      // A shift must do clearly better than none to count as motion.
      if (c >= 0 && c * 8 < still * 7 && c < e.change) {
        e.change = c;
        e.shift = std::max(std::abs(dx), std::abs(dy));
      }
    }
  }
  for (int y = 0; y < now.height; ++y) {
    for (int x = 0; x < now.width; ++x) {
      const size_t at = static_cast<size_t>(y) * now.width + x;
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

// A new scene changes the block means, wherever they are looked for, by more than its own
// detail varies them; fast motion changes them by a good part of that, or moves the picture
// by two blocks or more a frame.
bool IsCut(const Estimate& e) {
  return e.change * 10 > e.activity * 6;
}
bool IsFast(const Estimate& e) {
  return e.change * 10 > e.activity * 3 || e.shift >= 2;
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
