// The motion search of one block: a block that lies at a fractional position of the reference
// is found there by every match method, including the adaptive one, whose whole-pel and
// fractional stages measure in different units.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "codecs/vc1/motion_comp.h"
#include "codecs/vc1/motion_search.h"
#include "codecs/vc1/picture.h"

namespace {

using vantrel::vc1::LumaFilter;
using vantrel::vc1::MatchMethod;
using vantrel::vc1::Motion;
using vantrel::vc1::MvPredictor;
using vantrel::vc1::Plane;
using vantrel::vc1::SearchParams;

constexpr int kSize = 64;

// Smooth detail: a whole-pel MV misses a half-pel shift by little, in low frequencies.
Plane SmoothTexture() {
  Plane p(kSize, kSize, 32);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const double v = 128 + 60 * std::sin(x * 0.35) * std::cos(y * 0.21) + 0.8 * x;
      p.Row(y)[x] = static_cast<uint8_t>(std::lround(v));
    }
  }
  p.ExtendEdges();
  return p;
}

// The reference predicted at (mvx, mvy), under light noise: the best match is fractional but
// never exact.
Plane ShiftedWithNoise(const Plane& ref, int mvx, int mvy) {
  Plane source(kSize, kSize, 32);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> noise(-3, 3);
  for (int by = 0; by < kSize; by += 16) {
    for (int bx = 0; bx < kSize; bx += 16) {
      uint8_t block[16 * 16];
      vantrel::vc1::PredictLuma(ref, bx, by, 16, mvx, mvy, LumaFilter::kBicubic, false, block, 16);
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
          const int v = block[16 * y + x] + noise(random);
          source.Row(by + y)[bx + x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
      }
    }
  }
  source.ExtendEdges();
  return source;
}

TEST(MotionSearch, FractionalShiftsAreFoundByEveryMatchMethod) {
  const Plane ref = SmoothTexture();
  struct Shift {
    int mvx;
    int mvy;
  };
  for (const Shift shift : {Shift{2, 0}, Shift{0, 2}, Shift{6, -2}, Shift{-3, 1}}) {
    const Plane source = ShiftedWithNoise(ref, shift.mvx, shift.mvy);
    for (const MatchMethod match :
         {MatchMethod::kSad, MatchMethod::kHadamard, MatchMethod::kAdaptive}) {
      SearchParams params;
      params.match = match;
      params.lambda = 2;
      params.radius = 8;
      const Motion m =
          vantrel::vc1::SearchMotion(source, ref, 16, 16, 16, MvPredictor{}, nullptr, 0, params);
      EXPECT_EQ(m.mvx, shift.mvx) << "match " << static_cast<int>(match) << ", shift " << shift.mvx
                                  << "," << shift.mvy;
      EXPECT_EQ(m.mvy, shift.mvy) << "match " << static_cast<int>(match) << ", shift " << shift.mvx
                                  << "," << shift.mvy;
    }
  }
}

}  // namespace
