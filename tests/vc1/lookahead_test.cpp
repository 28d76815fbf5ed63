// The group planner: how many B pictures come before the next anchor, and whether that anchor
// starts a new scene, from the frames ahead.
#include <gtest/gtest.h>

#include <deque>

#include "codecs/vc1/lookahead.h"
#include "tests/vc1/synthetic_video.h"

namespace {

using vantrel::vc1::GroupPlan;
using vantrel::vc1::HeldFrame;
using vantrel::vc1::Picture;

constexpr int kWidth = 176;
constexpr int kHeight = 144;

Picture FrameOf(vc1test::SyntheticVideo& video, int n, bool cut) {
  Picture p((kWidth + 15) / 16, (kHeight + 15) / 16);
  vantrel::vc1::LoadFrame(video.Frame(n, cut), kWidth, kHeight, &p);
  return p;
}

TEST(Lookahead, GroupEndsAtCutsAndFastMotion) {
  struct Case {
    const char* name;
    int panX;   // quarter pixels a frame
    int cutAt;  // pending index of the first frame of a new scene, -1 for none
    int lookahead;
    int expectedB;  // B pictures before the anchor
    bool expectCut;
  };
  const Case cases[] = {
      {"steady motion fills the group", 5, -1, 4, 3, false},
      {"cut on the third frame ahead", 5, 2, 4, 2, true},
      {"cut on the next frame", 5, 0, 4, 0, true},
      {"without lookahead the pattern is fixed", 5, 2, 0, 3, false},
      {"fast motion: no B pictures", 176, -1, 4, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vc1test::SyntheticVideo video(kWidth, kHeight, c.panX);
    const Picture previous = FrameOf(video, 0, false);
    std::deque<HeldFrame> pending;
    for (int i = 0; i < 8; ++i) {
      HeldFrame f;
      f.picture = FrameOf(video, i + 1, c.cutAt >= 0 && i >= c.cutAt);
      f.pts = i + 1;
      pending.push_back(std::move(f));
    }
    const GroupPlan plan = vantrel::vc1::PlanGroup(pending, &previous, 3, c.lookahead);
    EXPECT_EQ(plan.bFrames, c.expectedB);
    EXPECT_EQ(plan.cut, c.expectCut);
  }
}

// At the end of the stream the group is as long as the frames left allow.
TEST(Lookahead, LastFramesMakeAShortGroup) {
  vc1test::SyntheticVideo video(kWidth, kHeight);
  const Picture previous = FrameOf(video, 0, false);
  std::deque<HeldFrame> pending;
  for (int i = 0; i < 2; ++i) {
    HeldFrame f;
    f.picture = FrameOf(video, i + 1, false);
    pending.push_back(std::move(f));
  }
  EXPECT_EQ(vantrel::vc1::PlanGroup(pending, &previous, 5, 0).bFrames, 1);
  EXPECT_EQ(vantrel::vc1::PlanGroup(pending, &previous, 5, 3).bFrames, 1);
}

}  // namespace
