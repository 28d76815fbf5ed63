// Text drawn into pictures: where Subtitle draws and with which colours, and the labels of
// ShowFrameNumber, ShowSMPTE (drop-frame too) and ShowTime, read by drawing the expected label
// with Subtitle. Also ConvertBackToYUY2's chroma.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/avisynth_filters/core_helpers.h"

namespace avs_filters_test {
namespace {

TEST(TextOverlays, SubtitleDrawsTheGlyphsWithAHalo) {
  // Scale 1: "I" is a 5x7 glyph one row down from (2, 2); yellow is Y 210, the black halo Y 16.
  const std::string grey = Solid("Y8", 0x808080, 16, 12, 3);
  Evaluated e = Eval(grey + ".Subtitle(\"I\", x=2, y=2, size=9, first_frame=1, last_frame=1)");
  EXPECT_EQ(FrameBytes(*e.clip, 0), FrameBytes(*Eval(grey).clip, 0));
  std::vector<uint8_t> f = FrameBytes(*e.clip, 1);
  int text = 0, halo = 0;
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 16; ++x) {
      const uint8_t v = f[y * 16 + x];
      const bool inside = x >= 1 && x <= 7 && y >= 2 && y <= 11;
      if (v == 210)
        ++text;
      if (v == 16)
        ++halo;
      if (!inside) {
        EXPECT_EQ(v, 128) << x << "," << y;
      }
    }
  }
  EXPECT_GT(text, 6);
  EXPECT_GT(halo, text);
  // A transparent halo leaves the picture around the glyph alone.
  std::vector<uint8_t> bare =
      Bytes(grey + ".Subtitle(\"I\", x=2, y=2, size=9, halo_color=$FF000000)", 1);
  for (uint8_t v : bare)
    EXPECT_TRUE(v == 128 || v == 210);
  // Every format keeps its properties; chroma is painted too.
  for (const char* type : {"RGB32", "YUY2", "YV12", "YV411"}) {
    Evaluated t = Eval(Solid(type, 0, 16, 16) + ".Subtitle(\"Hi\", size=18)");
    EXPECT_EQ(t.vi().width, 16) << type;
    EXPECT_NE(FrameBytes(*t.clip, 0), FrameBytes(*Eval(Solid(type, 0, 16, 16)).clip, 0)) << type;
  }
}

TEST(TextOverlays, LabelsOfFramesAndTimes) {
  const std::string c = "BlankClip(length=20000, width=120, height=40, pixel_type=\"YV12\", ";
  const struct {
    std::string shown;
    std::string expected;
    int frame;
  } kCases[] = {
      {c + "fps=25).ShowFrameNumber(offset=5, x=8, y=8)", "8", 3},
      {c + "fps=25).ShowSMPTE()", "00:00:01:05", 30},
      {c + "fps=25).ShowSMPTE(offset=\"01:00:00:00\")", "01:00:00:01", 1},
      {c + "fps=25).ShowSMPTE(offset_f=50)", "00:00:02:00", 0},
      {c + "fps=30000, fps_denominator=1001).ShowSMPTE()", "00:00:59;29", 1799},
      {c + "fps=30000, fps_denominator=1001).ShowSMPTE()", "00:01:00;02", 1800},
      {c + "fps=30000, fps_denominator=1001).ShowSMPTE()", "00:10:00;00", 17982},
      {c + "fps=25).ShowTime()", "00:00:01.040", 26},
      {c + "fps=25).ShowTime(offset_f=25)", "00:00:02.000", 25},
  };
  for (const auto& k : kCases) {
    const std::string base = k.shown.substr(0, k.shown.find(").Show") + 1);
    EXPECT_EQ(Bytes(k.shown, k.frame),
              Bytes(base + ".Subtitle(\"" + k.expected + "\", size=24)", k.frame))
        << k.shown << " at " << k.frame;
  }
  // Without a place, the number repeats down the right side of a bottom-field-first clip and
  // the left side of a top-field-first one.
  const std::string clip = c + "fps=25)";
  EXPECT_EQ(Bytes(clip + ".ShowFrameNumber()", 3),
            Bytes(clip + ".Subtitle(\"3\\n3\", x=112, y=8, align=9, size=24, lsp=0)", 3));
  EXPECT_EQ(Bytes(clip + ".AssumeTFF().ShowFrameNumber()", 12),
            Bytes(clip + ".Subtitle(\"12\\n12\", size=24, lsp=0)", 12));
  EXPECT_NE(Bytes(clip + ".ShowFrameNumber(scroll=true)", 1),
            Bytes(clip + ".ShowFrameNumber(scroll=true)", 2));
  Evaluated info = Eval(c + "fps=25).Info()");
  EXPECT_EQ(info.vi().num_frames, 20000);
  EXPECT_NE(FrameBytes(*info.clip, 0), FrameBytes(*Eval(c + "fps=25)").clip, 0));
  EXPECT_NE(FrameBytes(*info.clip, 0), FrameBytes(*info.clip, 1));  // the frame number differs
}

TEST(TextOverlays, InfoOfAudioAloneDrawsOnItsOwnCanvas) {
  // Two seconds of 8000 Hz: a black 640 x 480 RGB32 picture at 24 fps, 48 frames, the audio kept.
  const std::string tone = "Tone(2, 440, 8000, 1)";
  Evaluated info = Eval(tone + ".Info()");
  EXPECT_EQ(info.vi().width, 640);
  EXPECT_EQ(info.vi().height, 480);
  EXPECT_EQ(info.vi().pixel_type, avs::PixelType::kRGB32);
  EXPECT_EQ(info.vi().num_frames, 48);
  EXPECT_EQ(info.vi().num_audio_samples, 16000);
  std::vector<float> got(100), want(100);
  info.clip->GetAudio(got.data(), 7950, 100);
  Eval(tone).clip->GetAudio(want.data(), 7950, 100);
  EXPECT_EQ(got, want);
  const std::string canvas =
      "AudioDub(BlankClip(length=48, width=640, height=480, pixel_type=\"RGB32\", fps=24), " +
      tone + ")";
  EXPECT_EQ(FrameBytes(*info.clip, 47), Bytes(canvas + ".Info()", 47));
  EXPECT_NE(FrameBytes(*info.clip, 47), Bytes(canvas, 47));
}

TEST(ConvertBack, RgbTakesTheLeftPixelsChroma) {
  // Red then blue: Rec.601 red is U 90, V 240; ConvertToYUY2 would average the pair.
  const std::string pair = "StackHorizontal(" + Solid("RGB24", 0xFF0000, 1, 1) + ", " +
                           Solid("RGB24", 0x0000FF, 1, 1) + ")";
  std::vector<uint8_t> back = Bytes(pair + ".ConvertBackToYUY2()");
  EXPECT_EQ(back, (std::vector<uint8_t>{81, 90, 41, 240}));
  EXPECT_NE(Bytes(pair + ".ConvertToYUY2()")[1], 90);
  EXPECT_EQ(Bytes(Solid("YUY2", 0x648C78, 2, 1) + ".ConvertBackToYUY2()"),
            (std::vector<uint8_t>{100, 140, 100, 120}));
  EXPECT_EQ(ErrorOf(Solid("RGB24", 0, 3, 1) + ".ConvertBackToYUY2()"),
            "ConvertBackToYUY2: the width must be even");
}

}  // namespace
}  // namespace avs_filters_test

namespace avs_filters_test {
namespace {

// The options that print what a filter sees draw onto the picture and change nothing else.
TEST(TextOverlays, ShowAndAnalyzeOptionsDraw) {
  const std::string c = Solid("YV12", 0x648C78, 160, 64, 4);
  const std::string rgb = Solid("RGB32", 0x102030, 160, 64, 4);
  const struct {
    std::string plain;
    std::string shown;
  } kCases[] = {
      {c + ".ScriptClip(\"last\")", c + ".ScriptClip(\"last\", show=true)"},
      {"ConditionalFilter(" + c + ", " + c + ", " + c + ", \"1\", \"=\", \"1\")",
       "ConditionalFilter(" + c + ", " + c + ", " + c + ", \"1\", \"=\", \"1\", show=true)"},
      {c + ".ColorYUV(off_y=2)", c + ".ColorYUV(off_y=2, analyze=true)"},
      {rgb + ".RGBAdjust(r=1.5)", rgb + ".RGBAdjust(r=1.5, analyze=true)"},
  };
  for (const auto& k : kCases) {
    Evaluated plain = Eval(k.plain), shown = Eval(k.shown);
    EXPECT_EQ(shown.vi().width, plain.vi().width) << k.shown;
    EXPECT_EQ(shown.vi().num_frames, plain.vi().num_frames) << k.shown;
    std::vector<uint8_t> a = FrameBytes(*plain.clip, 1), b = FrameBytes(*shown.clip, 1);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_NE(a, b) << k.shown;
    // Only the top left, where the text is, changes.
    EXPECT_EQ(a.back(), b.back()) << k.shown;
  }
}

}  // namespace
}  // namespace avs_filters_test
