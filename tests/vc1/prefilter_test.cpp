// The filters run before coding, each on a small picture that shows what it is for: noise
// reduced while edges and motion stay, specks removed while lines stay, garbage lines at the
// frame's sides replaced while a clean frame stays as it is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "codecs/vc1/prefilter.h"
#include "tests/vc1/synthetic_video.h"

namespace {

using vantrel::vc1::EdgeLines;
using vantrel::vc1::FrameView;
using vantrel::vc1::PlaneRef;

// Owns one plane's samples in packed rows, with no padding, so the row step equals the width
// wherever samples are indexed directly.
struct TestPlane {
  int width;
  int height;
  std::vector<uint8_t> samples;

  TestPlane(int w, int h, uint8_t fill = 0)
      : width(w), height(h), samples(static_cast<size_t>(w) * h, fill) {}
  uint8_t& At(int x, int y) { return samples[static_cast<size_t>(y) * width + x]; }
  // The reference points into the vector, so filtering through it changes this plane in place, and
  // it must not outlive the plane.
  PlaneRef Ref() { return {samples.data(), width, height, width}; }
};

// Deterministic noise of -amplitude to +amplitude.
int Noise(int x, int y, int frame, int amplitude) {
  // Multiplication binds tighter than the exclusive or, and unsigned arithmetic wraps, so each
  // position and frame number gives the same value on every run.
  uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u ^
               static_cast<uint32_t>(frame) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 13;
  // With amplitude 4 the remainder by 9 is 0 to 8, which becomes -4 to 4. With 127 it is -127 to
  // 127, so 128 plus the noise stays within 1 to 255 and fits a sample.
  return static_cast<int>(h % static_cast<uint32_t>(2 * amplitude + 1)) - amplitude;
}

// Two flat halves, 60 and 180, meeting in a vertical edge at x = 16.
int StepEdge(int x) {
  return x < 16 ? 60 : 180;
}

// Measures the distance from the ideal step picture, so a blurred edge counts as error just as
// leftover noise does.
double NoiseRms(TestPlane& p) {
  double sum = 0;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const double d = p.At(x, y) - StepEdge(x);
      sum += d * d;
    }
  }
  return std::sqrt(sum / p.samples.size());
}

TEST(Prefilter, DenoiseReducesNoiseAndKeepsTheEdge) {
  std::vector<uint8_t> previous;
  double before = 0;
  double after = 0;
  for (int frame = 0; frame < 4; ++frame) {
    TestPlane p(32, 24);
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x)
        p.At(x, y) = static_cast<uint8_t>(StepEdge(x) + Noise(x, y, frame, 4));
    }
    // Both measures are overwritten on each pass, so the check after the loop judges the fourth
    // frame, which has three filtered frames behind it.
    before = NoiseRms(p);
    vantrel::vc1::DenoisePlane(p.Ref(), previous.empty() ? nullptr : previous.data(), 8);
    after = NoiseRms(p);
    // Taken after filtering: the next frame is averaged with the cleaned picture, not with the
    // noisy input. On the first frame the vector is empty and null is passed instead.
    previous = p.samples;
    for (int y = 0; y < p.height; ++y) {
      // The two columns at the edge keep their own side's level.
      EXPECT_LE(std::abs(p.At(15, y) - 60), 4) << y;
      // The sides are 120 levels apart, so mixing in an eighth of the other side would shift a
      // sample by 15, well beyond this tolerance.
      EXPECT_LE(std::abs(p.At(16, y) - 180), 4) << y;
    }
  }
  // Still noise averages over frames as well as over neighbours.
  EXPECT_LT(after, before * 0.5) << before << " -> " << after;
}

// The square moves from columns 4-11 to 28-35, so the two positions don't overlap. With no noise
// in either picture, any blending with the previous frame shows up as a changed sample.
TEST(Prefilter, DenoiseLeavesNoTrailBehindAMovingObject) {
  auto frameWithSquareAt = [](int left) {
    TestPlane p(48, 16, 50);
    for (int y = 4; y < 12; ++y) {
      for (int x = left; x < left + 8; ++x)
        p.At(x, y) = 200;
    }
    return p;
  };
  TestPlane first = frameWithSquareAt(4);
  vantrel::vc1::DenoisePlane(first.Ref(), nullptr, 8);
  TestPlane second = frameWithSquareAt(28);
  // Copied before the call because the filter works in place.
  const std::vector<uint8_t> expected = second.samples;
  vantrel::vc1::DenoisePlane(second.Ref(), first.samples.data(), 8);
  EXPECT_EQ(second.samples, expected);
}

TEST(Prefilter, MedianRemovesSpecksAndKeepsLinesAndEdges) {
  TestPlane specks(16, 16, 100);
  // One speck lies inside, one on the left side and one in the corner, so positions with missing
  // neighbours are covered too.
  specks.At(5, 5) = 255;
  specks.At(0, 10) = 0;
  specks.At(15, 15) = 250;
  vantrel::vc1::MedianFilter(specks.Ref());
  EXPECT_EQ(specks.samples, TestPlane(16, 16, 100).samples);

  // A one-sample line across the picture and a vertical edge.
  TestPlane shapes(16, 16, 40);
  for (int y = 0; y < 16; ++y) {
    for (int x = 10; x < 16; ++x)
      shapes.At(x, y) = 210;
  }
  // Drawn after the bright area so that the line crosses the edge. A plain 3x3 median would erase
  // it, since only three of the nine samples around a point on the line belong to it.
  for (int x = 0; x < 16; ++x)
    shapes.At(x, 6) = 120;
  const std::vector<uint8_t> kept = shapes.samples;
  vantrel::vc1::MedianFilter(shapes.Ref());
  EXPECT_EQ(shapes.samples, kept);
}

// Both sizes are even, so the chroma planes are exactly half as large each way: 32x24.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

struct Frame {
  TestPlane planes[3] = {TestPlane(kWidth, kHeight), TestPlane(kWidth / 2, kHeight / 2),
                         TestPlane(kWidth / 2, kHeight / 2)};
  // The view borrows the planes' storage, so the frame has to stay alive while the view is in use.
  FrameView View() {
    FrameView v;
    for (int c = 0; c < 3; ++c) {
      v.data[c] = planes[c].samples.data();
      v.stride[c] = planes[c].width;
    }
    return v;
  }
};

// Copies the picture row by row through the source's stride into packed planes that a test may
// damage. The same number has to give the same picture, since a second call serves as the
// undamaged original.
Frame SyntheticFrame(int n) {
  vc1test::SyntheticVideo video(kWidth, kHeight);
  const FrameView source = video.Frame(n);
  Frame f;
  for (int c = 0; c < 3; ++c) {
    TestPlane& p = f.planes[c];
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x)
        p.At(x, y) = source.data[c][y * source.stride[c] + x];
    }
  }
  return f;
}

TEST(Prefilter, NoisyEdgeLinesAreFoundAndReplaced) {
  struct Case {
    const char* name;
    std::function<void(TestPlane&)> damage;
    EdgeLines expected;
  };
  // Expected counts are in the order top, bottom, left, right; empty braces mean that no line is
  // to be found.
  const Case cases[] = {
      {"clean", [](TestPlane&) {}, {}},
      {"garbage top line",
       [](TestPlane& p) {
         for (int x = 0; x < p.width; ++x)
           p.At(x, 0) = static_cast<uint8_t>(128 + Noise(x, 0, 1, 127));
       },
       {1, 0, 0, 0}},
      {"two black bottom lines and three noisy left columns",
       [](TestPlane& p) {
         for (int x = 0; x < p.width; ++x)
           p.At(x, p.height - 1) = p.At(x, p.height - 2) = 16;
         // These columns are written last and overwrite the first three samples of the black
         // lines, so both sides must be recognised although they share a corner.
         for (int y = 0; y < p.height; ++y) {
           for (int x = 0; x < 3; ++x)
             p.At(x, y) = static_cast<uint8_t>(128 + Noise(x, y, 2, 127));
         }
       },
       {0, 2, 3, 0}},
      // Four black lines are a border of the picture, not blanking to remove.
      {"four black lines at the right",
       [](TestPlane& p) {
         for (int y = 0; y < p.height; ++y) {
           for (int x = p.width - 4; x < p.width; ++x)
             p.At(x, y) = 16;
         }
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Several pictures, so that a result does not hang on the content of one.
    for (int n = 0; n < 3; ++n) {
      Frame f = SyntheticFrame(n);
      c.damage(f.planes[0]);
      const EdgeLines found = vantrel::vc1::FindNoisyEdges(f.planes[0].Ref());
      EXPECT_EQ(found.top, c.expected.top);
      EXPECT_EQ(found.bottom, c.expected.bottom);
      EXPECT_EQ(found.left, c.expected.left);
      EXPECT_EQ(found.right, c.expected.right);
    }
  }
}

TEST(Prefilter, EdgeRemovalCopiesTheNearestGoodLineAndLeavesCleanFramesAlone) {
  vantrel::vc1::Settings s;
  s.width = kWidth;
  s.height = kHeight;
  s.noisyEdgeRemoval = true;
  // One filter serves all the frames below: the damaged frame follows three clean ones and must be
  // repaired at its first appearance.
  vantrel::vc1::Prefilter filter(s);
  ASSERT_TRUE(filter.Active());
  for (int n = 0; n < 3; ++n) {
    Frame clean = SyntheticFrame(n);
    const FrameView out = filter.Apply(clean.View());
    for (int c = 0; c < 3; ++c) {
      const TestPlane& p = clean.planes[c];
      for (int y = 0; y < p.height; ++y) {
        // Rows are compared over the visible width only, each side stepping by its own stride.
        ASSERT_EQ(std::vector<uint8_t>(out.data[c] + y * out.stride[c],
                                       out.data[c] + y * out.stride[c] + p.width),
                  std::vector<uint8_t>(p.samples.begin() + y * p.width,
                                       p.samples.begin() + (y + 1) * p.width))
            << "clean frame " << n << ", plane " << c << ", row " << y;
      }
    }
  }
  Frame f = SyntheticFrame(0);
  // Luma rows 46 and 47 are blacked out; both lie over chroma row 23, which is blacked out in the
  // first chroma plane below.
  for (int x = 0; x < kWidth; ++x)
    f.planes[0].At(x, kHeight - 1) = f.planes[0].At(x, kHeight - 2) = 0;
  for (int x = 0; x < kWidth / 2; ++x)
    f.planes[1].At(x, kHeight / 2 - 1) = 0;
  const Frame original = SyntheticFrame(0);
  const FrameView out = filter.Apply(f.View());
  for (int x = 0; x < kWidth; ++x) {
    // Row 45 is the nearest undamaged one, and both rows below it must become copies of it.
    const uint8_t good = original.planes[0].samples[(kHeight - 3) * kWidth + x];
    EXPECT_EQ(out.data[0][(kHeight - 1) * out.stride[0] + x], good) << x;
    EXPECT_EQ(out.data[0][(kHeight - 2) * out.stride[0] + x], good) << x;
    // Row 44 lies above the copied line and must come through unchanged.
    EXPECT_EQ(out.data[0][(kHeight - 4) * out.stride[0] + x],
              original.planes[0].samples[(kHeight - 4) * kWidth + x]);
  }
  // The chroma line under the two luma lines goes with them.
  for (int x = 0; x < kWidth / 2; ++x) {
    // Chroma row 23 must take the samples of row 22, the nearest one not under the damaged luma.
    EXPECT_EQ(out.data[1][(kHeight / 2 - 1) * out.stride[1] + x],
              original.planes[1].samples[(kHeight / 2 - 2) * (kWidth / 2) + x]);
  }
}

}  // namespace
