// MPEG2Source of a DVD project: the title's VOB files, cut where the disc cuts them, served as
// one stream with every frame exactly as a plain decode of the uncut stream gives it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/avisynth_filters/core_helpers.h"
#include "tests/support/media_fixture.h"

namespace avs_filters_test {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Mpeg2Source, JoinsTheTitlesFilesFrameExactly) {
  const std::string dir = TestDir("dvd");
  vantrel_test::MediaSpec spec;
  spec.format = "vob";
  spec.video_codec = AV_CODEC_ID_MPEG2VIDEO;
  spec.width = 64;
  spec.height = 48;
  spec.frames = 60;
  spec.gop = 12;
  spec.b_frames = 2;
  vantrel_test::WriteMedia(dir + "title.mpg", spec);
  const vantrel_test::DecodedMedia plain = vantrel_test::DecodeMedia(dir + "title.mpg");
  ASSERT_EQ(plain.frames.size(), 60u);

  // Cut at a pack boundary in the middle of a picture, into three files of a VIDEO_TS folder.
  const std::string bytes = ReadAll(dir + "title.mpg");
  const size_t cut1 = bytes.size() / 3 / 2048 * 2048, cut2 = 2 * bytes.size() / 3 / 2048 * 2048;
  std::filesystem::create_directories(dir + "VIDEO_TS");
  std::ofstream(dir + "VIDEO_TS/VTS_01_1.VOB", std::ios::binary) << bytes.substr(0, cut1);
  std::ofstream(dir + "VIDEO_TS/VTS_01_2.VOB", std::ios::binary) << bytes.substr(cut1, cut2 - cut1);
  std::ofstream(dir + "VIDEO_TS/VTS_01_3.VOB", std::ios::binary) << bytes.substr(cut2);
  // The project names them the Windows way, in another letter case.
  std::ofstream(dir + "movie.d2v")
      << "DGIndexProjectFile16\r\n3\r\nD:\\Rips\\video_ts\\vts_01_1.vob\r\n"
         "video_ts\\VTS_01_2.VOB\r\nVIDEO_TS/vts_01_3.vob\r\n\r\nStream_Type=1\r\n";

  Evaluated e = Eval("MPEG2Source(\"MOVIE.d2v\", cpu=4, iPP=true)", dir);
  EXPECT_EQ(e.vi().num_frames, 60);
  EXPECT_EQ(e.vi().fps_numerator, 25u);
  EXPECT_EQ(e.vi().pixel_type, avs::PixelType::kYV12);
  // Backwards and by jumps: each frame as the plain decode gives it.
  for (int n : {59, 0, 31, 12, 13, 40, 20, 21, 58}) {
    EXPECT_EQ(FrameBytes(*e.clip, n), plain.frames[n]) << "frame " << n;
  }
  EXPECT_EQ(Eval("MPEG2Source(\"movie.d2v\", upConv=true)", dir).vi().pixel_type,
            avs::PixelType::kYUY2);

  std::ofstream(dir + "lost.d2v") << "DGIndexProjectFile16\n1\nvideo_ts\\vts_09_1.vob\n";
  std::ofstream(dir + "junk.d2v") << "hello\n";
  std::ofstream(dir + "absurd.d2v") << "DGIndexProjectFile16\n99999999\n";
  EXPECT_EQ(ErrorOf("MPEG2Source(\"lost.d2v\")", dir),
            "MPEG2Source: \"lost.d2v\" (" + dir +
                "lost.d2v): lists \"video_ts\\vts_09_1.vob\", "
                "which cannot be found (looked for " +
                dir + "video_ts/vts_09_1.vob)");
  EXPECT_EQ(ErrorOf("MPEG2Source(\"junk.d2v\")", dir),
            "MPEG2Source: \"junk.d2v\" (" + dir + "junk.d2v): not a DGIndex project file");
  EXPECT_NE(ErrorOf("MPEG2Source(\"absurd.d2v\")", dir).find("absurd"), std::string::npos);
  EXPECT_NE(ErrorOf("MPEG2Source(\"none.d2v\")", dir).find("No such file"), std::string::npos);
}

}  // namespace
}  // namespace avs_filters_test
