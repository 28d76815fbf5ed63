// Without the frame server module beside the program, scripts fail to open with a status of
// their own and a line on standard error; AVI files are not affected.
#include <gtest/gtest.h>

#include <fstream>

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

}  // namespace
}  // namespace vfw_test
