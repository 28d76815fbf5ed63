#include "codecs/vc1/reuse.h"

#include <algorithm>
#include <cstdlib>

#include "codecs/vc1/coarse_motion.h"
#include "codecs/vc1/distortion.h"
#include "codecs/vc1/motion_comp.h"

namespace vantrel::vc1 {

namespace {

// A macroblock counts as new content from this share of its detail left by the best match, and
// as wholly new from the second; well predicted content (still or moving) leaves a tenth or less.
constexpr double kNewFrom = 0.6;
constexpr double kNewAt = 0.85;
// And it costs bits from a mean residual of this share of the step on, fully from the second:
// below it the residual is mostly quantised away whatever the step (sensor noise, grain).
constexpr double kCostlyFrom = 0.15;
constexpr double kCostlyAt = 0.3;
// The step of new and costly content, in octaves over the picture's.
constexpr double kNewContentOffset = 1.0;
// A picture more than this share of which is new (a cut, a flash) has no content to favour: it
// keeps one step, and so shows the rate control and the test for scene cuts what it costs.
constexpr double kMostlyNew = 0.5;

// The luma SAD of a 16x16 block of `source` against `ref` at a quarter-pel MV; the prediction
// clamps positions far outside the picture as a decoder does.
int MatchAt(const Plane& source, const Plane& ref, int x, int y, int mvx, int mvy) {
  uint8_t block[16 * 16];
  PredictLuma(ref, x, y, 16, mvx, mvy, LumaFilter::kBicubic, false, block, 16);
  return Sad(source.Row(y) + x, source.stride(), block, 16, 16, 16);
}

// The best match of the macroblock around a coarse MV: whole pixels downhill, then the half
// and quarter pixels around the best.
int BestMatch(const Plane& source, const Plane& ref, int mbX, int mbY, CoarseMv coarse) {
  const int x = mbX * 16;
  const int y = mbY * 16;
  int mvx = 8 * coarse.x;
  int mvy = 8 * coarse.y;
  int best = MatchAt(source, ref, x, y, mvx, mvy);
  auto around = [&](int step) {
    const int cx = mvx;
    const int cy = mvy;
    for (int dy = -step; dy <= step; dy += step) {
      for (int dx = -step; dx <= step; dx += step) {
        if (dx == 0 && dy == 0)
          continue;
        const int sad = MatchAt(source, ref, x, y, cx + dx, cy + dy);
        if (sad < best) {
          best = sad;
          mvx = cx + dx;
          mvy = cy + dy;
        }
      }
    }
    return mvx != cx || mvy != cy;
  };
  for (int round = 0; round < 4; ++round) {
    if (!around(4))
      break;
  }
  around(2);
  around(1);
  return best;
}

// The sum of the differences of the macroblock's luma from the mean of each of its blocks.
int Detail(const Plane& luma, int mbX, int mbY) {
  int detail = 0;
  for (int k = 0; k < 4; ++k) {
    const int x = mbX * 16 + (k & 1) * 8;
    const int y = mbY * 16 + (k >> 1) * 8;
    int sum = 0;
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c)
        sum += luma.Row(y + r)[x + c];
    }
    const int mean = (sum + 32) / 64;
    for (int r = 0; r < 8; ++r) {
      for (int c = 0; c < 8; ++c)
        detail += std::abs(luma.Row(y + r)[x + c] - mean);
    }
  }
  return detail;
}

double Ramp(double v, double from, double at) {
  return std::clamp((v - from) / (at - from), 0.0, 1.0);
}

}  // namespace

std::vector<float> ReuseStepOffsets(const Picture& source, const Picture& reference, int mbWidth,
                                    int mbHeight, double step) {
  const HalfLuma cur(source.planes[0]);
  const HalfLuma ref(reference.planes[0]);
  const std::vector<CoarseMatch> coarse = MatchAllBlocks(cur, ref);
  std::vector<float> wanted(coarse.size());
  size_t fresh = 0;
  for (int mbY = 0; mbY < mbHeight; ++mbY) {
    for (int mbX = 0; mbX < mbWidth; ++mbX) {
      const size_t i = static_cast<size_t>(mbY) * mbWidth + mbX;
      const int detail = Detail(source.planes[0], mbX, mbY);
      if (detail == 0)
        continue;
      const int left = std::min(
          detail, BestMatch(source.planes[0], reference.planes[0], mbX, mbY, coarse[i].mv));
      const double unpredicted = Ramp(static_cast<double>(left) / detail, kNewFrom, kNewAt);
      const double costly = Ramp(left / (256.0 * step), kCostlyFrom, kCostlyAt);
      wanted[i] = static_cast<float>(kNewContentOffset * unpredicted * costly);
      fresh += unpredicted > 0;
    }
  }
  if (static_cast<double>(fresh) > kMostlyNew * static_cast<double>(wanted.size()))
    std::fill(wanted.begin(), wanted.end(), 0.0f);
  return wanted;
}

}  // namespace vantrel::vc1
