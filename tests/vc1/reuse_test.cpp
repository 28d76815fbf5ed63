// Which macroblocks of a P picture go coarser because no later picture reuses them: those the
// reference cannot predict and whose residual would cost bits at the picture's step.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "codecs/vc1/reuse.h"

namespace {

using vantrel::vc1::Picture;
using vantrel::vc1::Plane;

constexpr int kMbWidth = 4;
constexpr int kMbHeight = 3;

// A smooth texture with edges, sampled at (x, y) in quarter pixels so that it can move by
// fractions of a pixel.
int Texture(int qx, int qy) {
  const double x = qx / 4.0;
  const double y = qy / 4.0;
  const double v =
      128 + 60 * std::sin(x * 0.21) * std::cos(y * 0.17) + ((int(x) / 9 + int(y) / 7) % 2) * 30;
  return static_cast<int>(v);
}

enum class Content { kMoved, kFlat, kLoudNoise, kFaintNoise, kCut };

// The reference shows the texture; the source shows it moved by (5, 3) quarter pixels, with
// the macroblock at (1, 1) replaced by `content` (kCut: every macroblock but the first two,
// the picture of a scene cut).
void Make(Content content, Picture* source, Picture* reference) {
  std::mt19937 random(3);
  for (int c = 0; c < 3; ++c) {
    Plane& src = source->planes[c];
    Plane& ref = reference->planes[c];
    const int scale = c == 0 ? 1 : 2;
    for (int y = 0; y < src.height(); ++y) {
      for (int x = 0; x < src.width(); ++x) {
        ref.Row(y)[x] = static_cast<uint8_t>(Texture(4 * x * scale, 4 * y * scale));
        int v = Texture(4 * x * scale + 5, 4 * y * scale + 3);
        const bool inMb = content == Content::kCut ? y * scale >= 16 || x * scale >= 32
                                                   : x * scale >= 16 && x * scale < 32 &&
                                                         y * scale >= 16 && y * scale < 32;
        if (inMb && content == Content::kFlat)
          v = 90;
        if (inMb && (content == Content::kLoudNoise || content == Content::kCut))
          v = std::uniform_int_distribution<int>(30, 225)(random);
        if (inMb && content == Content::kFaintNoise)
          v = 90 + std::uniform_int_distribution<int>(-3, 3)(random);
        src.Row(y)[x] = static_cast<uint8_t>(v);
      }
    }
  }
  source->ExtendEdges();
  reference->ExtendEdges();
}

TEST(ReuseOffsets, OnlyNewContentThatCostsBitsGoesCoarser) {
  struct Case {
    const char* name;
    Content content;
    double step;
    double least;  // the offset of macroblock (1, 1) lies in [least, most]
    double most;
  };
  const Case cases[] = {
      {"moved texture: predicted", Content::kMoved, 8, 0, 0},
      {"a flat patch new in this frame: nothing to code", Content::kFlat, 8, 0, 0},
      {"new noise: a full octave", Content::kLoudNoise, 8, 0.99, 1},
      {"new noise far below a coarse step: quantised away anyway", Content::kLoudNoise, 600, 0, 0},
      {"faint new noise: well below the step", Content::kFaintNoise, 16, 0, 0},
      {"a picture new almost throughout: one step for all", Content::kCut, 8, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture source(kMbWidth, kMbHeight);
    Picture reference(kMbWidth, kMbHeight);
    Make(c.content, &source, &reference);
    const std::vector<float> offsets =
        vantrel::vc1::ReuseStepOffsets(source, reference, kMbWidth, kMbHeight, c.step);
    ASSERT_EQ(offsets.size(), static_cast<size_t>(kMbWidth * kMbHeight));
    for (int i = 0; i < kMbWidth * kMbHeight; ++i) {
      SCOPED_TRACE(i);
      if (i == kMbWidth + 1) {
        EXPECT_GE(offsets[i], c.least);
        EXPECT_LE(offsets[i], c.most);
      } else {
        // The moved texture around it is predicted wherever the reference holds it; the new
        // parts of a cut keep the picture's step too.
        EXPECT_EQ(offsets[i], 0.0f);
      }
    }
  }
}

}  // namespace
