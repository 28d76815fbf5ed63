// Without the frame server module beside the program, scripts fail to open with a status of
// their own and a line on standard error; AVI files are not affected.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/ffmpeg_cli.h"
#include "tests/vfw/vfw_test_helpers.h"

namespace vfw_test {
namespace {

TEST_F(AviFileTest, ScriptWithoutTheModuleFailsClearly) {
  const std::string script = PathOf("clip.avs");
  std::ofstream(script) << "video 4 2 YUY2 16 25 1 3 16\n";
  PAVIFILE file = nullptr;
  testing::internal::CaptureStderr();
  const HRESULT hr = AVIFileOpenA(&file, script.c_str(), OF_SHARE_DENY_NONE, nullptr);
  const std::string message = testing::internal::GetCapturedStderr();
  EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
  EXPECT_NE(hr, AVIERR_FILEOPEN);
  EXPECT_EQ(file, nullptr);
  EXPECT_NE(message.find("AviSynth.DLL is not installed"), std::string::npos) << message;

  const std::string avi = PathOf("clip.avi");
  avi_fixture::WriteAvi(avi, {avi_fixture::RgbVideo(2, 2, 24, 1)});
  EXPECT_NE(Open(avi), nullptr);
}

// Media files other than AVI need the module; compressed AVI files are decoded without it.
TEST_F(AviFileTest, MediaFilesNeedTheModuleCompressedAviFilesDoNot) {
  const std::string mkv = PathOf("clip.mkv");
  const std::string avi = PathOf("clip.avi");
  ASSERT_TRUE(ffmpeg_cli::Run("-f lavfi -i testsrc2=size=32x32:rate=25:duration=0.2 -c:v mpeg4 '" +
                              mkv + "'"));
  ASSERT_TRUE(ffmpeg_cli::Run("-i '" + mkv + "' -c copy '" + avi + "'"));
  PAVIFILE file = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(AVIFileOpenA(&file, mkv.c_str(), OF_SHARE_DENY_NONE, nullptr), REGDB_E_CLASSNOTREG);
  const std::string message = testing::internal::GetCapturedStderr();
  EXPECT_NE(message.find("AviSynth.DLL is not installed"), std::string::npos) << message;

  PAVIFILE opened = Open(avi);
  ASSERT_NE(opened, nullptr);
  const Bytes format = FormatOf(Stream(opened, streamtypeVIDEO));
  BITMAPINFOHEADER header{};
  ASSERT_GE(format.size(), sizeof header);
  std::memcpy(&header, format.data(), sizeof header);
  EXPECT_EQ(header.biCompression, MakeFourCC('Y', 'V', '1', '2'));
}

}  // namespace
}  // namespace vfw_test
