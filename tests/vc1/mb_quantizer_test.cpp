// The choice of how a picture signals its quantisers by macroblock, from maps of wanted steps:
// the cheapest signalling that follows the map, and every macroblock's quantiser under it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "codecs/vc1/mb_quantizer.h"

namespace {

using vantrel::vc1::DquantPlan;
using vantrel::vc1::DquantProfile;
using vantrel::vc1::Quantizer;

constexpr int kWidth = 6;
constexpr int kHeight = 4;

struct MapCase {
  const char* name;
  std::function<float(int x, int y)> wanted;  // log2 of the wanted step over the picture's
  bool active;
  DquantProfile profile;
  int edgeCode;
  bool bilevel;
};

TEST(MbQuantizerPlan, FollowsTheMapWithTheCheapestSignalling) {
  const MapCase cases[] = {
      {"flat map", [](int, int) { return 0.0f; }, false, DquantProfile::kAllMbs, 0, false},
      {"left column finer", [](int x, int) { return x == 0 ? -0.8f : 0.0f; }, true,
       DquantProfile::kSingleEdge, 0, false},
      {"bottom row coarser", [](int, int y) { return y == kHeight - 1 ? 0.6f : 0.0f; }, true,
       DquantProfile::kSingleEdge, 3, false},
      {"left and bottom finer",
       [](int x, int y) { return x == 0 || y == kHeight - 1 ? -0.8f : 0.0f; }, true,
       DquantProfile::kDoubleEdge, 3, false},
      {"top and right finer", [](int x, int y) { return x == kWidth - 1 || y == 0 ? -0.8f : 0.0f; },
       true, DquantProfile::kDoubleEdge, 1, false},
      {"frame finer",
       [](int x, int y) {
         return x == 0 || y == 0 || x == kWidth - 1 || y == kHeight - 1 ? -0.8f : 0.0f;
       },
       true, DquantProfile::kFourEdges, 0, false},
      {"inner patches finer",
       [](int x, int y) { return x >= 2 && x <= 3 && y >= 1 && y <= 2 ? -1.0f : 0.0f; }, true,
       DquantProfile::kAllMbs, 0, true},
      {"rising to the right", [](int x, int) { return 0.25f * static_cast<float>(x); }, true,
       DquantProfile::kAllMbs, 0, false},
  };
  Quantizer picture;
  picture.index = 4;
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> wanted;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x)
        wanted.push_back(c.wanted(x, y));
    }
    std::vector<uint8_t> mquant;
    const DquantPlan plan = PlanDquant(wanted, kWidth, kHeight, picture, 1.0, &mquant);
    ASSERT_EQ(mquant.size(), wanted.size());
    EXPECT_EQ(plan.active, c.active);
    EXPECT_EQ(plan.pq, picture.index);
    if (!c.active) {
      for (uint8_t m : mquant)
        EXPECT_EQ(m, picture.index);
      continue;
    }
    EXPECT_EQ(plan.profile, c.profile);
    EXPECT_EQ(plan.bilevel, c.bilevel);
    if (c.profile == DquantProfile::kSingleEdge || c.profile == DquantProfile::kDoubleEdge) {
      EXPECT_EQ(plan.edgeCode, c.edgeCode);
    }
    // Every macroblock's step is within half a step of the nearest quantiser to what it wants,
    // or at the picture's where the signalling has only two levels.
    for (size_t i = 0; i < wanted.size(); ++i) {
      const double step = 2.0 * mquant[i];
      const double want = picture.acStep() * std::exp2(wanted[i]);
      if (wanted[i] == 0.0f && !plan.PerMb())
        EXPECT_EQ(mquant[i], picture.index) << i;
      else
        EXPECT_NEAR(step, want, want * 0.2) << i;
    }
  }
}

}  // namespace
