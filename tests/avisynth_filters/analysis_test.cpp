// Histogram, Compare, ShowFiveVersions, SkewRows, PeculiarBlend, FixLuminance, SpatialSoften,
// SegmentedAVISource and SetWorkingDir.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/avisynth_filters/core_helpers.h"
#include "tests/support/media_fixture.h"

namespace avs_filters_test {
namespace {

TEST(Analysis, HistogramModes) {
  Evaluated classic = Eval(Solid("YV12", 0x648080, 8, 2) + ".Histogram()");
  EXPECT_EQ(classic.vi().width, 264);
  EXPECT_EQ(classic.vi().height, 2);
  std::vector<uint8_t> f = FrameBytes(*classic.clip, 0);
  EXPECT_EQ(f[8 + 100], 255);  // every pixel of the row has luma 100
  EXPECT_EQ(f[8 + 50], 16);
  EXPECT_EQ(f[8 + 128], 128);  // the middle is marked
  // The panel's chroma: planes of 132 after 528 bytes of luma. Chroma column 64 shows value 120,
  // column 6 value 4, which V tints as below 16.
  EXPECT_EQ(f[528 + 64], 128);
  EXPECT_EQ(f[528 + 132 + 64], 128);
  EXPECT_EQ(f[528 + 132 + 6], 160);
  EXPECT_EQ(Flat(Solid("YV12", 0x138C78) + ".Histogram(\"luma\")"),
            (std::vector<int>{48, 128, 128}));
  Evaluated levels = Eval(Solid("YV24", 0x648C78, 4, 4) + ".Histogram(\"levels\")");
  EXPECT_EQ(levels.vi().width, 260);
  EXPECT_EQ(levels.vi().height, 256);
  std::vector<uint8_t> scope =
      FrameBytes(*Eval(Solid("YV24", 0x649678, 4, 2) + ".Histogram(\"color\")").clip, 0);
  EXPECT_GT(scope[120 * 260 + 4 + 150], 16);
  EXPECT_EQ(scope[121 * 260 + 4 + 150], 16);
  EXPECT_EQ(ErrorOf(Solid("YV12", 0) + ".Histogram(\"bogus\")"),
            "Histogram: Unknown mode \"bogus\"");
  EXPECT_NE(ErrorOf(Solid("RGB32", 0) + ".Histogram()"), "");
}

TEST(Analysis, HistogramHueWheel) {
  // A 4 x 2 YV24 picture of U 100, V 150: one occupied cell among the circle and its dots.
  Evaluated e = Eval(Solid("YV24", 0x646496, 4, 2) + ".Histogram(\"color2\")");
  EXPECT_EQ(e.vi().width, 260);
  EXPECT_EQ(e.vi().height, 256);
  const std::vector<uint8_t> f = FrameBytes(*e.clip, 0);
  const size_t plane = 260 * 256;
  const struct {
    int u, v;
    int luma, cu, cv;
    const char* what;
  } kCases[] = {
      {100, 150, 72, 100, 150, "the picture's colour, 8 pixels"},
      {255, 128, 235, 255, 128, "hue 0: blue"},
      {128, 255, 235, 128, 255, "hue 90: red"},
      {238, 191, 235, 238, 191, "hue 30"},
      {255, 129, 128, 255, 129, "on the circle between dots"},
      {128, 128, 16, 128, 128, "the centre, empty"},
      {40, 60, 16, 40, 60, "inside, empty"},
      {0, 0, 16, 128, 128, "outside the circle"},
  };
  for (const auto& c : kCases) {
    const size_t at = static_cast<size_t>(c.v) * 260 + 4 + c.u;
    EXPECT_EQ((std::vector<int>{f[at], f[plane + at], f[2 * plane + at]}),
              (std::vector<int>{c.luma, c.cu, c.cv}))
        << c.what;
  }
  EXPECT_EQ(f[1], 100);  // the picture itself is kept at the left
  EXPECT_NE(ErrorOf(Solid("Y8", 0x808080) + ".Histogram(\"color2\")"), "");
}

// Frames of 8 samples at 8000 Hz (fps 1000): one period of a 1000 Hz wave per frame.
std::string WithAudio(const std::string& video, const std::string& left, const std::string& right) {
  auto tone = [](const std::string& wave) { return "Tone(1, 1000, 8000, 1, " + wave + ")"; };
  return "AudioDub(" + video + ".AssumeFPS(1000), MergeChannels(" + tone(left) + ", " +
         tone(right) + "))";
}

TEST(Analysis, HistogramGoniometer) {
  // A square wave of +-0.5 visits two points: mono lies on the centre column, the left channel
  // alone on the up-left diagonal, the right alone on the up-right one, opposite phase across.
  const std::string video = Solid("YV12", 0x328080, 4, 2, 3);
  const struct {
    const char* mode;
    std::string left, right;
    std::vector<std::pair<int, int>> points;
  } kCases[] = {
      {"stereo", "\"square\", 0.5", "\"square\", 0.5", {{256, 128}, {256, 384}}},
      {"stereo", "\"square\", 0.5", "\"silence\"", {{192, 192}, {320, 320}}},
      {"stereoY8", "\"silence\"", "\"square\", 0.5", {{320, 192}, {192, 320}}},
      {"StereoY8", "\"square\", 0.5", "\"square\", -0.5", {{128, 256}, {384, 256}}},
      {"stereo", "\"silence\"", "\"silence\"", {{256, 256}}},
  };
  for (const auto& c : kCases) {
    Evaluated e = Eval(WithAudio(video, c.left, c.right) + ".Histogram(\"" + c.mode + "\")");
    const bool y8 = std::string(c.mode) != "stereo";
    EXPECT_EQ(e.vi().pixel_type, y8 ? avs::PixelType::kY8 : avs::PixelType::kYV12);
    EXPECT_EQ(e.vi().width, 512);
    EXPECT_EQ(e.vi().height, 512);
    EXPECT_EQ(e.vi().num_frames, 3);
    std::vector<uint8_t> expected(512 * 512, 16);
    for (auto [x, y] : c.points)
      expected[y * 512 + x] = 235;
    if (!y8)
      expected.resize(512 * 512 * 3 / 2, 128);
    EXPECT_EQ(FrameBytes(*e.clip, 1), expected) << c.mode << " " << c.left << " / " << c.right;
  }

  // Over the picture: the same trace drawn into a YV12 frame, its chroma untouched.
  Evaluated over =
      Eval(WithAudio(Solid("YV12", 0x325A96, 320, 400), "\"square\", 0.5", "\"square\", 0.5") +
           ".Histogram(\"stereooverlay\")");
  EXPECT_EQ(over.vi().width, 320);
  std::vector<uint8_t> expected(320 * 400, 50);
  expected[128 * 320 + 256] = expected[384 * 320 + 256] = 235;
  expected.resize(320 * 400 + 160 * 200, 90);
  expected.resize(320 * 400 * 3 / 2, 150);
  EXPECT_EQ(FrameBytes(*over.clip, 0), expected);

  EXPECT_EQ(ErrorOf("AudioDub(" + video + ", Tone(1, 440, 8000, 1)).Histogram(\"stereo\")"),
            "Histogram: stereo mode needs a clip with stereo audio");
  EXPECT_EQ(ErrorOf(WithAudio(Solid("YV24", 0), "\"silence\"", "\"silence\"") +
                    ".Histogram(\"stereooverlay\")"),
            "Histogram: stereooverlay mode needs a YV12 clip");
}

TEST(Analysis, HistogramAudioLevels) {
  // 8 x 90 Y8, two channels: each bar takes the middle half of its channel's 4 columns, 1 row per
  // dB from -90 at the bottom. A full-scale triangle peaks at 0 dB (90 rows, grey above the RMS)
  // with its RMS at -4.26 dB (86 rows); a +-0.5 square has both at -6.02 dB (84 rows).
  const std::string video = Solid("Y8", 0x148080, 8, 90, 2);
  const struct {
    std::string left, right;
    int peak[2], rms[2];
  } kCases[] = {
      {"\"triangle\"", "\"silence\"", {90, 0}, {86, 0}},
      {"\"silence\"", "\"square\", 0.5", {0, 84}, {0, 84}},
      {"\"square\", 0.5", "\"triangle\"", {84, 90}, {84, 86}},
  };
  for (const auto& c : kCases) {
    std::vector<uint8_t> expected(8 * 90, 20);
    for (int ch = 0; ch < 2; ++ch)
      for (int x : {4 * ch + 1, 4 * ch + 2})
        for (int y = 90 - c.peak[ch]; y < 90; ++y)
          expected[y * 8 + x] = y >= 90 - c.rms[ch] ? 235 : 128;
    EXPECT_EQ(Bytes(WithAudio(video, c.left, c.right) + ".Histogram(\"audiolevels\")", 1), expected)
        << c.left << " / " << c.right;
  }
  EXPECT_EQ(ErrorOf(Solid("Y8", 0) + ".KillAudio().Histogram(\"audiolevels\")"),
            "Histogram: audiolevels mode needs a clip with audio");
  EXPECT_EQ(ErrorOf(Solid("RGB32", 0) + ".Histogram(\"audiolevels\")"),
            "Histogram: audiolevels mode needs a planar clip");
}

TEST(Analysis, CompareAndFiveVersions) {
  const std::string c = Solid("YV12", 0x648C78, 64, 64, 3);
  Evaluated same = Eval("Compare(" + c + ", " + c + ")");
  EXPECT_EQ(same.vi().width, 64);
  EXPECT_NE(FrameBytes(*same.clip, 0), FrameBytes(*Eval(c).clip, 0));  // the figures are drawn
  EXPECT_EQ(ErrorOf("Compare(" + c + ", " + c + ", logfile=\"log.txt\")"),
            "Compare: this frame server does not write files");
  EXPECT_EQ(ErrorOf("Compare(" + c + ", " + Solid("YV12", 0, 8, 8) + ")"),
            "Compare: Clips must be the same size and color format");
  // The graph: frame n is 10n off everywhere, PSNR 28.1 dB at 1 and 22.1 at 2; frame 0 is
  // identical (drawn at the top, 50 dB). Read frame 2 first: the graph measures 0 and 1 itself.
  const std::string clips =
      "c = " + Numbered(3, 240, 60) + "\no = " + Solid("Y8", 0x008080, 240, 60, 3) + "\n";
  std::vector<uint8_t> expected = Bytes(clips + "Compare(c, o, show_graph=false)", 2);
  expected[(59 - 22) * 240 + 239] = expected[(59 - 28) * 240 + 238] =
      expected[(59 - 50) * 240 + 237] = 235;
  EXPECT_EQ(Bytes(clips + "Compare(c, o)", 2), expected);
  std::vector<uint8_t> first = Bytes(clips + "Compare(c, o, show_graph=false)", 0);
  first[(59 - 50) * 240 + 239] = 235;
  EXPECT_EQ(Bytes(clips + "Compare(c, o)", 0), first);
  // RGB: white in every channel.
  const std::string rgb = "Compare(" + Solid("RGB24", 0x101010, 80, 60) + ", " +
                          Solid("RGB24", 0x101010, 80, 60) + ", show_graph=";
  std::vector<uint8_t> plain = Bytes(rgb + "false)");
  const size_t at = (59 - 50) * 80 * 3 + 79 * 3;
  plain[at] = plain[at + 1] = plain[at + 2] = 255;
  EXPECT_EQ(Bytes(rgb + "true)"), plain);

  const std::string a = Solid("Y8", 0x508080, 2, 1);
  Evaluated five = Eval("ShowFiveVersions(" + a + ", " + a + ", " + a + ", " + a + ", " +
                        Solid("Y8", 0x608080, 2, 1) + ")");
  EXPECT_EQ(five.vi().width, 6);
  EXPECT_EQ(five.vi().height, 2);
  EXPECT_EQ(FrameBytes(*five.clip, 0), (std::vector<uint8_t>{0x50, 0x50, 0x50, 0x50, 0x50, 0x50,
                                                             0x50, 0x50, 0x60, 0x60, 16, 16}));
}

TEST(Analysis, OldCaptureFixes) {
  const std::string grid =
      "StackVertical(" + Line({1, 2, 3}, false, 2) + ", " + Line({4, 5, 6}) + ")";
  EXPECT_EQ(Bytes(grid + ".SkewRows(1)"), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 128, 128}));
  EXPECT_EQ(Bytes(grid + ".SkewRows(-1)"), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Eval(grid + ".SkewRows(-1)").vi().height, 3);
  // RGB rows join bottom row first: the bottom pixel comes first in the one row left.
  EXPECT_EQ(Bytes("StackVertical(" + Solid("RGB24", 0x0A0A0A, 1, 1) + ", " +
                  Solid("RGB24", 0x141414, 1, 1) + ").SkewRows(1)"),
            (std::vector<uint8_t>{20, 20, 20, 10, 10, 10}));

  const std::string two = Solid("YUY2", 0x008080, 2, 40) + " + " + Solid("YUY2", 0x5A8080, 2, 40);
  Evaluated blend = Eval("(" + two + ").PeculiarBlend(35)");
  std::vector<uint8_t> b = FrameBytes(*blend.clip, 0);
  EXPECT_EQ(b[0], 90);       // row 0: the next frame
  EXPECT_EQ(b[20 * 4], 45);  // row 20: half way
  EXPECT_EQ(b[35 * 4], 0);   // from the cutoff: this frame
  std::vector<uint8_t> fixed = Bytes(Solid("YUY2", 0x648080, 2, 12) + ".FixLuminance(10, 2)");
  EXPECT_EQ((std::vector<int>{fixed[0], fixed[4 * 4], fixed[10 * 4], fixed[1]}),
            (std::vector<int>{95, 97, 100, 128}));
  std::vector<uint8_t> soft =
      Bytes(Line({100, 104, 200, 100}) + ".ConvertToYUY2().SpatialSoften(1, 10, 10)");
  EXPECT_EQ((std::vector<int>{soft[0], soft[2], soft[4], soft[6]}),
            (std::vector<int>{102, 102, 200, 100}));
  EXPECT_EQ(ErrorOf(Solid("YV12", 0) + ".SpatialSoften(1, 4, 4)"),
            "SpatialSoften: requires YUY2 input");
}

TEST(Analysis, SegmentedSourcesAndWorkingFolder) {
  const std::string dir = TestDir("segments");
  vantrel_test::MediaSpec spec;
  spec.format = "avi";
  spec.video_codec = AV_CODEC_ID_MPEG4;
  spec.frames = 5;
  vantrel_test::WriteMedia(dir + "Cap.00.avi", spec);
  spec.frames = 7;
  vantrel_test::WriteMedia(dir + "cap.02.AVI", spec);
  Evaluated e = Eval("SegmentedAVISource(\"cap.avi\")", dir);
  EXPECT_EQ(e.vi().num_frames, 12);
  EXPECT_NE(ErrorOf("SegmentedAVISource(\"none.avi\")", dir).find("no piece of \"none.avi\""),
            std::string::npos);

  std::filesystem::create_directories(dir + "Sub");
  std::ofstream(dir + "Sub/inside.txt") << "x";
  const std::string script =
      "a = SetWorkingDir(\"sub\")\nb = SetWorkingDir(\"nowhere\")\n"
      "Assert(a == 0 && b == -1 && Exist(\"inside.txt\"), \"a=\" + String(a) + \" b=\" + "
      "String(b))\nBlankClip()";
  EXPECT_EQ(ErrorOf(script, dir), "");
}

}  // namespace
}  // namespace avs_filters_test
