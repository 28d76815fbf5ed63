// How many B pictures a group holds when their number adapts: as many as allowed where the
// frames between two anchors are well predicted from both, none where nothing predicts them.
#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "codecs/vc1/b_decision.h"
#include "tests/vc1/synthetic_video.h"

namespace {

using vantrel::vc1::HeldFrame;
using vantrel::vc1::Picture;
using vantrel::vc1::Plane;

constexpr int kWidth = 176;
constexpr int kHeight = 144;

Picture Blank() {
  return Picture((kWidth + 15) / 16, (kHeight + 15) / 16);
}

Picture FrameOf(vc1test::SyntheticVideo& video, int n, bool cut) {
  Picture p = Blank();
  vantrel::vc1::LoadFrame(video.Frame(n, cut), kWidth, kHeight, &p);
  return p;
}

// Fine noise of its own in every frame: no other frame predicts it.
Picture Noise(std::mt19937& random) {
  Picture p = Blank();
  std::uniform_int_distribution<int> sample(40, 215);
  for (Plane& plane : p.planes) {
    for (int y = 0; y < plane.height(); ++y) {
      for (int x = 0; x < plane.width(); ++x)
        plane.Row(y)[x] = static_cast<uint8_t>(sample(random));
    }
  }
  return p;
}

enum class Clip { kPan, kFlash, kNoise };

TEST(BDecision, BPicturesWhereBothAnchorsPredictThem) {
  struct Case {
    const char* name;
    Clip clip;
    int pending;  // frames held after the anchor before
    int maxB;
    int expected;
  };
  const Case cases[] = {
      {"steady pan: the whole group", Clip::kPan, 4, 3, 3},
      {"one frame of another picture between two alike: a B picture", Clip::kFlash, 2, 1, 1},
      {"a new picture every frame: none", Clip::kNoise, 4, 3, 0},
      {"the last frame of the stream: none", Clip::kPan, 1, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vc1test::SyntheticVideo video(kWidth, kHeight, c.clip == Clip::kFlash ? 0 : 5);
    std::mt19937 random(7);
    auto frame = [&](int n) {
      if (c.clip == Clip::kNoise)
        return Noise(random);
      // The flash: frame 1 alone shows the other picture, over a still background.
      return FrameOf(video, c.clip == Clip::kFlash && n != 1 ? 0 : n,
                     c.clip == Clip::kFlash && n == 1);
    };
    const Picture previous = frame(0);
    std::deque<HeldFrame> pending;
    for (int i = 0; i < c.pending; ++i) {
      HeldFrame f;
      f.picture = frame(i + 1);
      f.pts = i + 1;
      pending.push_back(std::move(f));
    }
    EXPECT_EQ(vantrel::vc1::PayingBFrames(pending, previous, c.maxB), c.expected);
  }
}

}  // namespace
