// The second pass's plan on its own: the shares it gives the first pass's pictures, and how
// it moves them under a peak.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codecs/vc1/pass_plan.h"

namespace {

using vantrel::vc1::PassPlan;
using vantrel::vc1::PassType;

constexpr double kBitsPerFrame = 10000;

// A key frame every `spacing` pictures (I pictures ten times a P picture's bits), P pictures
// whose bits grow over the clip from `first` to `last` times the first.
std::string Records(int pictures, int spacing, double first, double last) {
  std::string records;
  for (int i = 0; i < pictures; ++i) {
    const double grow = first + (last - first) * i / (pictures - 1);
    const bool key = i % spacing == 0;
    records += PassPlan::Record(key ? PassType::kIntra : PassType::kInter, 12,
                                static_cast<int64_t>((key ? 10 : 1) * 2000 * grow), i);
  }
  return records;
}

std::vector<double> Shares(const PassPlan& plan, int pictures, int spacing) {
  std::vector<double> shares;
  for (int i = 0; i < pictures; ++i)
    shares.push_back(plan.ShareOf(i % spacing == 0 ? PassType::kIntra : PassType::kInter, i).bits);
  return shares;
}

double Sum(const std::vector<double>& v, size_t from, size_t count) {
  double sum = 0;
  for (size_t i = from; i < from + count && i < v.size(); ++i)
    sum += v[i];
  return sum;
}

struct HoldCase {
  const char* name;
  int spacing;
  double first, last;  // the P pictures' growth over the clip
  int window;
  double limit;  // in frames of the average rate
};

class PlanUnderAPeak : public ::testing::TestWithParam<HoldCase> {};

// Every window of the plan ends under the limit, and the shares the full windows gave up go to
// the others: the plan still spends the clip's bits.
TEST_P(PlanUnderAPeak, HoldsEveryWindowAndKeepsTheTotal) {
  const HoldCase& c = GetParam();
  constexpr int kPictures = 200;
  PassPlan plan;
  ASSERT_TRUE(plan.Read(Records(kPictures, c.spacing, c.first, c.last), kBitsPerFrame, 25));
  const double limit = c.limit * kBitsPerFrame;
  const std::vector<double> before = Shares(plan, kPictures, c.spacing);
  double fullest = 0;
  for (int i = 0; i < kPictures; ++i)
    fullest = std::max(fullest, Sum(before, static_cast<size_t>(i), c.window));
  EXPECT_GT(fullest, limit * 1.1) << "the case holds no window over the limit";
  plan.HoldUnder(c.window, limit);
  const std::vector<double> after = Shares(plan, kPictures, c.spacing);
  for (int i = 0; i < kPictures; ++i)
    EXPECT_LE(Sum(after, static_cast<size_t>(i), c.window), limit * 1.01) << "window at " << i;
  EXPECT_NEAR(Sum(after, 0, kPictures), kBitsPerFrame * kPictures,
              kBitsPerFrame * kPictures * 0.01);
}

INSTANTIATE_TEST_SUITE_P(Shapes, PlanUnderAPeak,
                         ::testing::Values(
                             // Key frames that stand out of windows of a few pictures.
                             HoldCase{"key_frames", 25, 1, 1, 5, 5.5},
                             // A clip that gets busier: the end gives up shares to the start.
                             HoldCase{"busier_end", 50, 0.2, 3, 25, 30},
                             // Both, with a window just over the average.
                             HoldCase{"tight_window", 10, 0.5, 2, 20, 22}),
                         [](const auto& info) { return std::string(info.param.name); });

// Under a limit no plan can reach the clip's bits with, every window still holds.
TEST(PassPlan, PeakBelowTheRateHoldsTheWindows) {
  PassPlan plan;
  ASSERT_TRUE(plan.Read(Records(100, 20, 1, 1), kBitsPerFrame, 25));
  plan.HoldUnder(10, 8 * kBitsPerFrame);
  const std::vector<double> shares = Shares(plan, 100, 20);
  for (size_t i = 0; i < shares.size(); ++i)
    EXPECT_LE(Sum(shares, i, 10), 8 * kBitsPerFrame * 1.01) << i;
}

// Records come in decode order with B pictures after their anchor; a picture's share is found
// by its time, and a picture the first pass did not see gets an average share.
TEST(PassPlan, SharesFoundByPictureTime) {
  std::string records = PassPlan::Record(PassType::kIntra, 12, 50000, 0) +
                        PassPlan::Record(PassType::kInter, 12, 8000, 2) +
                        PassPlan::Record(PassType::kBidirectional, 14, 2000, 1);
  PassPlan plan;
  ASSERT_TRUE(plan.Read(records, kBitsPerFrame, 25));
  const double i = plan.ShareOf(PassType::kIntra, 0).bits;
  const double p = plan.ShareOf(PassType::kInter, 2).bits;
  const double b = plan.ShareOf(PassType::kBidirectional, 1).bits;
  EXPECT_GT(i, p);
  EXPECT_GT(p, b);
  EXPECT_NEAR(i + p + b, 3 * kBitsPerFrame, 1);
  const double unseen = plan.ShareOf(PassType::kInter, 3).bits;
  EXPECT_DOUBLE_EQ(unseen, p) << "the only P picture is the average one";
  EXPECT_GT(plan.ShareOf(PassType::kIntra, 2).bits, p) << "a P picture coded as an I";
}

// Pictures that spent less than their shares leave an error that the next seconds make up.
// Where the pictures ahead are cheap (a still end after a busy part) their shares have to
// carry all of it, however small they are.
TEST(PassPlan, SpendingErrorMadeUpByTheSharesAhead) {
  struct Case {
    const char* name;
    double cheapEnd;  // the P pictures' bits from picture 100 on, against the busy ones'
  };
  for (const Case c : {Case{"busy_throughout", 1}, Case{"still_end", 0.01}}) {
    std::string records;
    for (int i = 0; i < 200; ++i) {
      const double bits = i == 0 ? 20000 : (i < 100 ? 2000 : 2000 * c.cheapEnd);
      records += PassPlan::Record(i == 0 ? PassType::kIntra : PassType::kInter, 12,
                                  static_cast<int64_t>(bits), i);
    }
    PassPlan plan;
    ASSERT_TRUE(plan.Read(records, kBitsPerFrame, 25));
    // The busy part spends 90 % of its shares.
    double deficit = 0;
    for (int i = 0; i < 100; ++i) {
      const PassType type = i == 0 ? PassType::kIntra : PassType::kInter;
      const double share = plan.ShareOf(type, i).bits;
      plan.Coded(type, i, 12, static_cast<int64_t>(share * 0.9), true, true);
      deficit += share - static_cast<double>(static_cast<int64_t>(share * 0.9));
    }
    // The 75 pictures of the next 3 s at 25 fps.
    double ahead = 0;
    for (int i = 100; i < 175; ++i)
      ahead += plan.ShareOf(PassType::kInter, i).bits;
    EXPECT_NEAR((plan.Correction() - 1) * ahead, deficit, deficit * 0.01) << c.name;
  }
}

}  // namespace
