// What an encode does to the files a person has: an input is never overwritten, an old output
// survives a failed encode and is replaced by a complete one, and no temporary file stays behind.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "asf_inspector.h"
#include "engine_test_support.h"
#include "platform/win32/module.h"
#include "profile/ProfileAssembly.h"
#include "recording_messages.h"

using namespace avi_fixture;
using test_support::InspectAsf;

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file, so the tests
// compare with contents known not to be empty.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Gives each test three files that can be inputs: the script edit.avs, the lib.avsi it imports and
// the source.avi it opens. Encoding the script therefore reads all three, and none of them may be
// the output.
class OutputFileTest : public EngineTest {
 protected:
  void SetUp() override {
    // The base class makes the folder that the fixtures go into, so it runs first here and last in
    // TearDown.
    EngineTest::SetUp();
    CoInitialize(nullptr);
    WriteFixture("source.avi", {RgbVideo(32, 16, 24, 25)});
    WriteText(Path("lib.avsi"), "global shift = 0\n");
    WriteText(Path("edit.avs"), "Import(\"lib.avsi\")\nAVISource(\"source.avi\")\n");
  }
  void TearDown() override {
    CoUninitialize();
    EngineTest::TearDown();
  }

  // The caller owns the returned profile and releases it. A failed build is reported by EXPECT,
  // which does not stop the test, so the result may be null and Encode checks for that.
  IWMProfile* Profile(const std::string& input) {
    EncodeChoices c;
    c.inputPath = input;
    c.useAudio = FALSE;
    c.bitrate = 300000;
    c.frameRate = 25;
    c.secondsPerKeyFrame = 1;
    c.quality = 80;
    RecordingMessages messages;
    IWMProfile* profile = nullptr;
    EXPECT_EQ(BuildProfile(c, nullptr, &messages, &profile), S_OK);
    return profile;
  }

  // Initial and Convert as the worker runs them; the first failure, and the converter's reason.
  HRESULT Encode(const std::string& input, const std::string& output, std::string* reason = nullptr,
                 const std::function<void()>& betweenSetUpAndPasses = {}) {
    // A missing input still gets a profile, so that the set-up is what fails.
    IWMProfile* profile = Profile(access(input.c_str(), F_OK) == 0 ? input : Path("source.avi"));
    if (profile == nullptr)
      return E_FAIL;
    ::testing::internal::CaptureStdout();
    HRESULT hr;
    {
      // The inner block destroys the converter before the capture ends, before the profile is
      // released and before a caller looks at the output or for temporary files.
      CConverter converter;
      hr = converter.Initial(input.c_str(), output.c_str(), profile);
      // Runs even when Initial failed. A test uses it to damage the source once it has been
      // opened.
      if (betweenSetUpAndPasses)
        betweenSetUpAndPasses();
      // Convert is called after a failed Initial too, so it has to cope with a converter that is
      // only partly set up. Its status counts only if Initial succeeded.
      const HRESULT converted = converter.Convert();
      if (SUCCEEDED(hr))
        hr = converted;
      // Copied here because the reason goes away with the converter.
      if (reason)
        *reason = converter.failureReason;
    }
    ::testing::internal::GetCapturedStdout();
    profile->Release();
    return hr;
  }

  std::map<std::string, std::string> Inputs() {
    std::map<std::string, std::string> contents;
    for (const char* name : {"source.avi", "lib.avsi", "edit.avs"})
      contents[name] = ReadAll(Path(name));
    return contents;
  }

  // Files of the folder whose names end in ".part": the temporary outputs.
  std::vector<std::string> TemporaryFiles() {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(Path("")))
      if (entry.path().extension() == ".part")
        found.push_back(entry.path().string());
    return found;
  }
};

TEST_F(OutputFileTest, AnOutputThatIsAnInputIsRefusedAndNothingIsTouched) {
  ASSERT_EQ(symlink("source.avi", Path("link.avi").c_str()), 0);
  // A hard link is a second name for the same file, with no target to resolve, so comparing paths
  // cannot find it; the files themselves must be compared.
  ASSERT_EQ(link(Path("source.avi").c_str(), Path("hard.avi").c_str()), 0);
  const std::string folder = Path("");
  // named is the input that the message has to mention, which need not be the path given as input
  // or output: encoding edit.avs to link.avi must name source.avi.
  const struct {
    const char* name;
    std::string input, output, named;
  } cases[] = {
      {"the input's own path", Path("source.avi"), Path("source.avi"), Path("source.avi")},
      {"another spelling", Path("source.avi"), folder + "./source.avi", Path("source.avi")},
      {"a symbolic link", Path("source.avi"), Path("link.avi"), Path("source.avi")},
      {"a hard link", Path("source.avi"), Path("hard.avi"), Path("source.avi")},
      {"the script", Path("edit.avs"), Path("edit.avs"), Path("edit.avs")},
      {"the script's source", Path("edit.avs"), Path("source.avi"), Path("source.avi")},
      {"the script's source through a link", Path("edit.avs"), Path("link.avi"),
       Path("source.avi")},
      {"an imported file", Path("edit.avs"), Path("lib.avsi"), Path("lib.avsi")},
  };
  // Taken once, before the first case, and compared in full after each, so damage to an input
  // shows up even when the case concerned another file.
  const auto before = Inputs();
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_EQ(Encode(c.input, c.output, &reason), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)) << c.name;
    EXPECT_EQ(reason, "The output file is the same file as the input " + c.named +
                          "; choose another output.")
        << c.name;
    EXPECT_EQ(Inputs(), before) << c.name;
    EXPECT_TRUE(TemporaryFiles().empty()) << c.name;
  }
}

TEST_F(OutputFileTest, TheCommandLineRefusesTheSameFileWithTheReason) {
  const std::string before = ReadAll(Path("source.avi"));
  // The program's name follows ProgramFolder directly, so the folder must end in a separator. The
  // quotes keep paths with spaces whole for the shell.
  const std::string command = std::string(ProgramFolder()) + "vantrel-encode --no-audio '" +
                              Path("edit.avs") + "' '" + Path("source.avi") + "' > /dev/null 2> '" +
                              Path("stderr.txt") + "'";
  const int status = std::system(command.c_str());
  // A non-zero status alone does not prove the refusal, since the shell also returns one when it
  // cannot find the program. That is why the message is checked as well.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
  EXPECT_NE(ReadAll(Path("stderr.txt"))
                .find("The output file is the same file as the input " + Path("source.avi") +
                      "; choose another output."),
            std::string::npos)
      << ReadAll(Path("stderr.txt"));
  EXPECT_EQ(ReadAll(Path("source.avi")), before);
}

TEST_F(OutputFileTest, AnOldOutputSurvivesAFailedEncodeAndAGoodOneReplacesIt) {
  const std::string output = Path("out.wmv");
  WriteText(output, "the old output");
  // An unusual mode, so that the check at the end can tell permissions carried over from the old
  // file from those a new file would get by default.
  ASSERT_EQ(chmod(output.c_str(), 0640), 0);
  // A set-up that fails: the input is missing.
  EXPECT_LT(Encode(Path("missing.avi"), output), 0);
  EXPECT_EQ(ReadAll(output), "the old output");
  // A failure in the passes: the source loses its frames after it was opened.
  WriteFixture("doomed.avi", {RgbVideo(32, 16, 24, 25)});
  // The 25 frames of 32 × 16 × 3 bytes take 38400 bytes, so cutting the file to 4096 removes most
  // of them. Initial has already run by then, which leaves the failure to Convert.
  EXPECT_LT(Encode(Path("doomed.avi"), output, nullptr,
                   [&] { ASSERT_EQ(truncate(Path("doomed.avi").c_str(), 4096), 0); }),
            0);
  EXPECT_EQ(ReadAll(output), "the old output");
  EXPECT_TRUE(TemporaryFiles().empty());
  // A complete encode takes the output's name and its permissions.
  ASSERT_EQ(Encode(Path("source.avi"), output), S_OK);
  const auto file = InspectAsf(output);
  ASSERT_TRUE(file.opened) << file.error;
  ASSERT_NE(file.Video(), nullptr);
  // All 25 source frames decode, so the file that took the name is a whole encode.
  EXPECT_EQ(file.Video()->decodedFrames, 25);
  struct stat st;
  ASSERT_EQ(stat(output.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(TemporaryFiles().empty());
}

TEST_F(OutputFileTest, ALinkedOutputReplacesTheFileItNamesAndDevicesAreWrittenDirectly) {
  WriteText(Path("target.wmv"), "old");
  ASSERT_EQ(symlink("target.wmv", Path("out-link.wmv").c_str()), 0);
  ASSERT_EQ(Encode(Path("source.avi"), Path("out-link.wmv")), S_OK);
  struct stat st;
  // lstat looks at the link itself; stat would follow it and could not show whether the link had
  // been replaced by a plain file.
  ASSERT_EQ(lstat(Path("out-link.wmv").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(InspectAsf(Path("target.wmv")).opened);
  // A device is never renamed over.
  ASSERT_EQ(Encode(Path("source.avi"), "/dev/null"), S_OK);
  // Had the output been renamed into place, the path would now hold a regular file instead of a
  // character device.
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_TRUE(TemporaryFiles().empty());
}

}  // namespace
