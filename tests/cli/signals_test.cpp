// vantrel-encode ended by the signals of a desktop session, a terminal or a job manager: at many
// moments of both passes, every file left under the output name decodes clean to its end, the exit
// status says the encode was stopped, and no temporary file stays behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "asf_inspector.h"
#include "avi_fixture_writer.h"
#include "platform/win32/module.h"

extern char** environ;

namespace {

using test_support::InspectAsf;

// The index vantrel-encode --list-codecs gives a video codec.
std::string VideoCodecIndex(const std::string& program, const std::string& name) {
  std::string index = "0";
  bool video = false;
  if (FILE* pipe = popen((program + " --list-codecs").c_str(), "r")) {
    char line[512];
    while (fgets(line, sizeof line, pipe) != nullptr) {
      const std::string text = line;
      video = video || text.rfind("Video codecs", 0) == 0;
      if (video && text.find(name) != std::string::npos &&
          text.find(name + ",") == std::string::npos) {
        index = std::to_string(std::atoi(text.c_str()));
        break;
      }
    }
    pclose(pipe);
  }
  return index;
}

class SignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vantrel-signals-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    avi_fixture::WriteAvi(Path("in.avi"), {avi_fixture::RgbVideo(96, 64, 24, 150)});
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  // Runs a two-pass encode and sends `signals` once the ruler of `pass` ("preprocess: " or
  // "convert:    ") has `marks` marks; the exit status as waitpid gives it.
  int EncodeAndSignal(const std::string& pass, long marks, const std::vector<int>& signals) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string program = std::string(ProgramFolder()) + "vantrel-encode";
    const std::string input = Path("in.avi");
    const std::string output = Path("out.wmv");
    // WMV 8: the signals, not the codec, are under test, and it is quick under the sanitizers.
    const std::string wmv8 = VideoCodecIndex(program, "Windows Media Video 8");
    std::vector<const char*> argv = {program.c_str(), "--video-codec", wmv8.c_str(), "--no-audio",
                                     "--vbr",         "unconstrained", "-m",         input.c_str(),
                                     output.c_str(),  nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr,
                          const_cast<char* const*>(argv.data()), environ),
              0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string seen;
    bool sent = false;
    char c;
    while (read(out[0], &c, 1) == 1) {
      seen += c;
      const size_t label = seen.find(pass);
      if (sent || label == std::string::npos)
        continue;
      if (std::count(seen.begin() + static_cast<long>(label), seen.end(), '*') >= marks) {
        for (int s : signals)
          kill(pid, s);
        sent = true;
      }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }

  bool TemporaryFileLeft() const {
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
      if (entry.path().extension() == ".part")
        return true;
    return false;
  }

  std::filesystem::path folder_;
};

// What MediaInfo, a reader of its own, makes of a file: "<container>|<video frames>".
std::string MediaInfo(const std::string& path) {
  const std::string command = "mediainfo --Inform='General;%Format%|' '" + path +
                              "' 2>/dev/null; mediainfo --Inform='Video;%FrameCount%' '" + path +
                              "' 2>/dev/null";
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
      text += buffer;
    pclose(pipe);
  }
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  return text;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each signal at 20 moments spread over each pass's 51 marks.
class EachSignal : public SignalsTest, public ::testing::WithParamInterface<int> {};

TEST_P(EachSignal, AtManyMomentsOfBothPassesLeavesAPlayableFile) {
  const int signal = GetParam();
  constexpr int kMoments = 20;
  for (const char* pass : {"preprocess: ", "convert:    "}) {
    for (int i = 0; i < kMoments; ++i) {
      const long marks = i * 50 / kMoments;
      SCOPED_TRACE(std::string(strsignal(signal)) + " in " + pass + " after " +
                   std::to_string(marks) + " marks");
      std::filesystem::remove(Path("out.wmv"));
      const int status = EncodeAndSignal(pass, marks, {signal});
      ASSERT_TRUE(WIFEXITED(status)) << status;
      // A signal that came after the last frame finds a finished encode.
      EXPECT_TRUE(WEXITSTATUS(status) == 128 + signal || WEXITSTATUS(status) == 0)
          << WEXITSTATUS(status);
      const auto file = InspectAsf(Path("out.wmv"));
      ASSERT_TRUE(file.opened) << file.error;
      ASSERT_NE(file.Video(), nullptr);
      EXPECT_EQ(file.Video()->decodeErrors, 0);
      EXPECT_GT(file.Video()->decodedFrames, 0);
      // MediaInfo (from scripts/install-deps) reads the same frames from the index and header.
      EXPECT_EQ(MediaInfo(Path("out.wmv")),
                "Windows Media|" + std::to_string(file.Video()->decodedFrames));
      EXPECT_FALSE(TemporaryFileLeft());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, EachSignal, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(SignalsTest, ASecondSignalEndsAtOnceAndNeverLeavesAHalfFile) {
  for (long marks : {5, 25, 45}) {
    SCOPED_TRACE(std::to_string(marks) + " marks");
    {
      std::ofstream old(Path("out.wmv"), std::ios::binary);
      old << "the old output";
    }
    const int status = EncodeAndSignal("convert:    ", marks, {SIGTERM, SIGTERM});
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_TRUE(WEXITSTATUS(status) == 128 + SIGTERM || WEXITSTATUS(status) == 0)
        << WEXITSTATUS(status);
    // Either the old output as it was, or (when the first stop had already completed the file
    // before the second came) a complete file: never a part of one.
    if (ReadAll(Path("out.wmv")) != "the old output") {
      const auto file = InspectAsf(Path("out.wmv"));
      ASSERT_TRUE(file.opened) << file.error;
      ASSERT_NE(file.Video(), nullptr);
      EXPECT_EQ(file.Video()->decodeErrors, 0);
    }
    EXPECT_FALSE(TemporaryFileLeft());
  }
}

}  // namespace
