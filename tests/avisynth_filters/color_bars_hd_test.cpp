// ColorBarsHD: the HD multiformat bars, in YV24, with ColorBars' timing and tone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/avisynth_filters/core_helpers.h"

namespace avs_filters_test {
namespace {

struct HdPixel {
  int x, y;
  int luma, u, v;
  const char* what;
};

// At 56 x 12 every column edge falls on a pixel and every row band is whole lines: rows 0-6 the
// bars, 7 the cyan/white row, 8 the ramp row, 9-11 the pluge row. Values are the Rec.709 studio
// codes of each patch.
TEST(ColorBarsHd, EveryPatchAtItsPlace) {
  Evaluated e = Eval("ColorBarsHD(width=56, height=12)");
  const std::vector<uint8_t> f = FrameBytes(*e.clip, 0);
  const HdPixel kCases[] = {
      {0, 0, 104, 128, 128, "40% grey, left"},
      {6, 6, 104, 128, 128, "40% grey, left edge"},
      {7, 0, 180, 128, 128, "75% white"},
      {13, 3, 168, 44, 136, "75% yellow"},
      {19, 0, 145, 147, 44, "75% cyan"},
      {25, 0, 133, 63, 52, "75% green"},
      {31, 0, 63, 193, 204, "75% magenta"},
      {37, 0, 51, 109, 212, "75% red"},
      {48, 6, 28, 212, 120, "75% blue"},
      {49, 0, 104, 128, 128, "40% grey, right"},
      {0, 7, 188, 154, 16, "100% cyan"},
      {7, 7, 235, 128, 128, "100% white"},
      {13, 7, 180, 128, 128, "75% white band"},
      {48, 7, 180, 128, 128, "75% white band end"},
      {49, 7, 32, 240, 118, "100% blue"},
      {0, 8, 219, 16, 138, "100% yellow"},
      {12, 8, 16, 128, 128, "black"},
      {13, 8, 16, 128, 128, "ramp start"},
      {14, 8, 22, 128, 128, "ramp, step 1"},
      {31, 8, 129, 128, 128, "ramp, middle"},
      {48, 8, 235, 128, 128, "ramp end"},
      {49, 8, 63, 102, 240, "100% red"},
      {0, 9, 49, 128, 128, "15% grey"},
      {7, 11, 16, 128, 128, "black"},
      {16, 9, 235, 128, 128, "100% white"},
      {27, 9, 235, 128, 128, "100% white end"},
      {28, 9, 16, 128, 128, "black"},
      {33, 9, 12, 128, 128, "-2%"},
      {35, 9, 16, 128, 128, "0%"},
      {37, 9, 20, 128, 128, "+2%"},
      {39, 9, 16, 128, 128, "0%"},
      {41, 10, 25, 128, 128, "+4%"},
      {43, 9, 16, 128, 128, "black"},
      {55, 11, 49, 128, 128, "15% grey, right"},
  };
  const size_t plane = 56 * 12;
  for (const HdPixel& c : kCases) {
    const size_t at = static_cast<size_t>(c.y) * 56 + c.x;
    EXPECT_EQ((std::vector<int>{f[at], f[plane + at], f[2 * plane + at]}),
              (std::vector<int>{c.luma, c.u, c.v}))
        << c.what << " at " << c.x << "," << c.y;
  }
}

TEST(ColorBarsHd, DefaultsTimingAndErrors) {
  Evaluated hd = Eval("ColorBarsHD()");
  Evaluated sd = Eval("ColorBars()");
  EXPECT_EQ(hd.vi().width, 1288);
  EXPECT_EQ(hd.vi().height, 720);
  EXPECT_EQ(hd.vi().pixel_type, avs::PixelType::kYV24);
  EXPECT_EQ(hd.vi().num_frames, 107892);
  EXPECT_EQ(hd.vi().fps_numerator, 30000u);
  EXPECT_EQ(hd.vi().fps_denominator, 1001u);
  EXPECT_EQ(hd.vi().num_audio_samples, sd.vi().num_audio_samples);
  EXPECT_EQ(hd.vi().audio_rate, 48000);
  EXPECT_EQ(hd.vi().channels, 2);
  // The tone is ColorBars': read across the second where the right channel starts pulsing.
  std::vector<float> a(2 * 200), b(2 * 200);
  hd.clip->GetAudio(a.data(), 47900, 200);
  sd.clip->GetAudio(b.data(), 47900, 200);
  EXPECT_EQ(a, b);
  // 1288 = 56 x 23: the white bar starts at 161, the pluge's -2% at 33 x 23.
  std::vector<uint8_t> f = FrameBytes(*hd.clip, 5);
  EXPECT_EQ((std::vector<int>{f[160], f[161], f[720 / 12 * 10 * 1288 + 33 * 23]}),
            (std::vector<int>{104, 180, 12}));

  EXPECT_EQ(ErrorOf("ColorBarsHD(pixel_type=\"YV12\")"),
            "ColorBarsHD: pixel_type must be \"YV24\"");
  EXPECT_EQ(ErrorOf("ColorBarsHD(pixel_type=\"bogus\")"),
            "ColorBarsHD: pixel_type must be \"YV24\"");
  EXPECT_NE(ErrorOf("ColorBarsHD(width=0)"), "");
}

}  // namespace
}  // namespace avs_filters_test
