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
  EXPECT_EQ(ErrorOf(Solid("YV12", 0) + ".Histogram(\"stereo\")"),
            "Histogram: the \"stereo\" mode is not supported by this frame server");
  EXPECT_EQ(ErrorOf(Solid("YV12", 0) + ".Histogram(\"bogus\")"),
            "Histogram: Unknown mode \"bogus\"");
  EXPECT_NE(ErrorOf(Solid("RGB32", 0) + ".Histogram()"), "");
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
