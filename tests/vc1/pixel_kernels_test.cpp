// The 8x8 sample kernels and the two-plane chroma prediction against plain loops and the
// one-plane prediction: the same integers for textured blocks and for the extremes where a
// 16-bit lane would saturate or wrap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/vc1/motion_comp.h"
#include "codecs/vc1/picture.h"
#include "codecs/vc1/pixel_kernels.h"

namespace {

using vantrel::vc1::Picture;

// Two 8x8 blocks in rows of `stride` samples, and residuals, of one kind each.
struct Blocks {
  const char* name;
  std::vector<uint8_t> a, b;
  std::vector<int16_t> residual;
};

constexpr int kStride = 19;

std::vector<Blocks> BlockCases() {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> sample(0, 255);
  std::uniform_int_distribution<int> small(-300, 300);
  std::uniform_int_distribution<int> wide(-32767, 32767);
  auto fill = [&](const char* name, auto a, auto b, auto r) {
    Blocks c{name, std::vector<uint8_t>(8 * kStride), std::vector<uint8_t>(8 * kStride),
             std::vector<int16_t>(64)};
    for (size_t i = 0; i < c.a.size(); ++i) {
      c.a[i] = static_cast<uint8_t>(a(i));
      c.b[i] = static_cast<uint8_t>(b(i));
    }
    for (size_t i = 0; i < 64; ++i)
      c.residual[i] = static_cast<int16_t>(r(i));
    return c;
  };
  return {
      fill(
          "textured", [&](size_t) { return sample(random); },
          [&](size_t) { return sample(random); }, [&](size_t) { return small(random); }),
      fill(
          "black against white, residuals pulling out of range", [](size_t) { return 0; },
          [](size_t) { return 255; }, [](size_t i) { return i % 2 ? 300 : -300; }),
      fill(
          "white against black, residuals at the 16-bit ends", [](size_t) { return 255; },
          [](size_t) { return 0; }, [](size_t i) { return i % 2 ? 32767 : -32767; }),
      fill(
          "samples at the ends, wide residuals", [&](size_t i) { return i % 3 ? 255 : 0; },
          [&](size_t i) { return i % 5 ? 0 : 255; }, [&](size_t) { return wide(random); }),
  };
}

TEST(SampleKernels, SameAsPlainLoops) {
  for (const Blocks& c : BlockCases()) {
    SCOPED_TRACE(c.name);
    int16_t difference[64], widened[64];
    vantrel::vc1::SubtractBlock8x8(c.a.data(), kStride, c.b.data(), kStride, difference);
    vantrel::vc1::WidenBlock8x8(c.a.data(), kStride, widened);
    std::vector<uint8_t> added = c.a;
    vantrel::vc1::AddBlock8x8(c.residual.data(), added.data(), kStride);
    int magnitudes = 0;
    int squares = 0;
    for (int r = 0; r < 8; ++r) {
      for (int col = 0; col < 8; ++col) {
        const int i = r * kStride + col;
        ASSERT_EQ(difference[8 * r + col], c.a[i] - c.b[i]) << r << "," << col;
        squares += (c.a[i] - c.b[i]) * (c.a[i] - c.b[i]);
        ASSERT_EQ(widened[8 * r + col], c.a[i]) << r << "," << col;
        ASSERT_EQ(added[i], std::clamp(c.a[i] + c.residual[8 * r + col], 0, 255))
            << r << "," << col;
        magnitudes += std::abs(c.residual[8 * r + col]);
      }
    }
    // Only the block is written: the samples past each row are left as they were.
    for (size_t i = 0; i < added.size(); ++i) {
      if (static_cast<int>(i % kStride) >= 8) {
        ASSERT_EQ(added[i], c.a[i]) << i;
      }
    }
    EXPECT_EQ(vantrel::vc1::SumOfMagnitudes64(c.residual.data()), magnitudes);
    EXPECT_EQ(vantrel::vc1::SumOfSquares64(difference), squares);
  }
}

// A picture of two macroblocks square whose chroma planes differ, their borders extended.
Picture TexturedChroma() {
  Picture picture(2, 2);
  std::mt19937 random(3);
  std::uniform_int_distribution<int> noise(0, 255);
  for (int c = 1; c < 3; ++c) {
    vantrel::vc1::Plane& plane = picture.planes[c];
    for (int y = 0; y < plane.height(); ++y) {
      for (int x = 0; x < plane.width(); ++x)
        plane.Row(y)[x] = static_cast<uint8_t>(noise(random));
    }
  }
  picture.ExtendEdges();
  return picture;
}

TEST(ChromaPair, EachPlaneAsPredictedAlone) {
  const Picture ref = TexturedChroma();
  // Every quarter-pel fraction, at MVs inside the picture and far enough past each edge for
  // the position to be clamped.
  for (const bool rnd : {false, true}) {
    for (int uvy = -100; uvy <= 100; uvy += 9) {
      for (int uvx = -100; uvx <= 100; uvx += 7) {
        uint8_t u[8 * 8], v[8 * 8], pairU[8 * 8], pairV[8 * 8];
        vantrel::vc1::PredictChroma(ref.planes[1], 8, 0, uvx, uvy, rnd, u, 8);
        vantrel::vc1::PredictChroma(ref.planes[2], 8, 0, uvx, uvy, rnd, v, 8);
        vantrel::vc1::PredictChromaPair(ref, 8, 0, uvx, uvy, rnd, pairU, pairV, 8);
        ASSERT_EQ(std::memcmp(u, pairU, sizeof u), 0) << "MV " << uvx << "," << uvy;
        ASSERT_EQ(std::memcmp(v, pairV, sizeof v), 0) << "MV " << uvx << "," << uvy;
      }
    }
  }
}

}  // namespace
