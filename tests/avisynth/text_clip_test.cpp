// MessageClip and Version: their properties and the drawn text.
#include <gtest/gtest.h>

#include "tests/avisynth/script_runner.h"

namespace {

using avs_test::RunScript;

// The B, G, R of a pixel of an RGB32 frame (stored top row first).
uint32_t Pixel(const avs::VideoFrame& f, int x, int y) {
  const uint8_t* p = f.Data(avs::kPlaneY) + y * f.Pitch(avs::kPlaneY) + x * 4;
  return p[2] << 16 | p[1] << 8 | p[0];
}

TEST(MessageClip, DrawsTheLettersWithAHaloOnTheBackground) {
  auto run =
      RunScript("MessageClip(\"H\", text_color=$FFFFFF, halo_color=$FF0000, bg_color=$0000FF)");
  const avs::PClip& clip = run.result.AsClip();
  const avs::VideoInfo& vi = clip->GetVideoInfo();
  EXPECT_EQ(vi.pixel_type, avs::PixelType::kRGB32);
  EXPECT_EQ(vi.num_frames, 240);
  EXPECT_EQ(vi.fps_numerator, 24u);
  EXPECT_FALSE(vi.HasAudio());
  ASSERT_EQ(vi.width, 28);  // one 12-pixel cell and two margins of 8
  ASSERT_EQ(vi.height, 34);
  avs::PVideoFrame f = clip->GetFrame(0);
  // An H: both sides down all seven rows, the bar across the middle one.
  const char* const kH[7] = {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"};
  for (int r = 0; r < 7; ++r) {
    for (int c = 0; c < 5; ++c) {
      uint32_t p = Pixel(*f, 8 + 2 * c + 1, 10 + 2 * r + 1);
      if (kH[r][c] == '#') {
        EXPECT_EQ(p, 0xFFFFFFu) << r << "," << c;
      } else {
        EXPECT_NE(p, 0xFFFFFFu) << r << "," << c;
      }
    }
  }
  EXPECT_EQ(Pixel(*f, 0, 0), 0x0000FFu);    // background
  EXPECT_EQ(Pixel(*f, 7, 12), 0xFF0000u);   // the halo left of the H
  EXPECT_EQ(Pixel(*f, 12, 12), 0x0000FFu);  // inside the H, away from its strokes
}

TEST(MessageClip, SizesFitSeveralLinesOrAreGiven) {
  auto run = RunScript(
      "a = MessageClip(\"one\ntwo three\")\n"
      "b = MessageClip(\"x\", width=100, height=40)\n"
      "String(a.Width) + \"x\" + String(a.Height) + \" \" + String(b.Width) + "
      "\"x\" + String(b.Height)");
  EXPECT_EQ(run.result.AsString(), "124x52 100x40");
}

TEST(Version, IsAnRgb24TextClipWithoutAudio) {
  auto run = RunScript("Version()");
  const avs::VideoInfo& vi = run.result.AsClip()->GetVideoInfo();
  EXPECT_EQ(vi.pixel_type, avs::PixelType::kRGB24);
  EXPECT_EQ(vi.num_frames, 240);
  EXPECT_EQ(vi.fps_numerator, 24u);
  EXPECT_EQ(vi.fps_denominator, 1u);
  EXPECT_FALSE(vi.HasAudio());
  EXPECT_GT(vi.width, 100);
  EXPECT_EQ(avs_test::FirstLine(avs_test::ScriptError("MessageClip(\"x\", width=0, height=-5)")),
            "MessageClip: width and height must be greater than 0");
}

}  // namespace
