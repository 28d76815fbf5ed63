#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/app/main_window_fixture.h"

namespace {

constexpr const char* kChildVariable = "VANTREL_APP_TEST_WITHOUT_AVISYNTH";

// Without the frame server module beside the program: the message once, and the window ends
// before it is shown. The test runs a copy of this program in a folder that has no module.
TEST(StartUp, WithoutAviSynthTheMessageShowsOnceAndTheWindowNeverShows) {
  if (std::getenv(kChildVariable) != nullptr) {
    RecordingDialogSeam seam;
    CEncoderDlg window;
    EXPECT_EQ(window.DoModal(), 0);
    ASSERT_EQ(seam.messageBoxes.size(), 1u);
    EXPECT_EQ(seam.messageBoxes[0].text,
              "AviSynth is not installed!\r\nPlease Install AviSynth & ensure that AviSynth.dll "
              "is in the Windows System directory");
    EXPECT_EQ(seam.messageBoxes[0].caption, AfxGetAppName());
    EXPECT_EQ(seam.messageBoxes[0].type, MB_OK);
    return;
  }
  ScopedRegistry registry;
  const std::string copy = registry.Folder() + "/app_tests";
  std::filesystem::copy_file("/proc/self/exe", copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  const std::string command = std::string(kChildVariable) + "=1 " + copy +
                              " --gtest_filter=StartUp.* > " + registry.Folder() +
                              "/child.log 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
