// A script with a source, a crop, a resize, a colour conversion and an audio resample, encoded by
// the command-line program into a .wmv that is read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/win32/module.h"
#include "tests/support/asf_inspector.h"

namespace {

class ScriptEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vantrel-avs-e2e-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  int Run(const std::string& command) {
    return std::system((command + " >" + (dir_ / "log.txt").string() + " 2>&1").c_str());
  }
  std::string Log() const {
    std::ifstream in(dir_ / "log.txt");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path dir_;
};

TEST_F(ScriptEndToEnd, BecomesAWmvOfTheScriptsSizeDurationAndStreams) {
  // Two seconds of 25 fps MPEG-4 video at 352x288 and 48 kHz stereo PCM, muxed by FFmpeg.
  ASSERT_EQ(Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=352x288:rate=25:duration=2 -f lavfi "
                "-i sine=frequency=440:sample_rate=48000:duration=2 -ac 2 -c:v mpeg4 -q:v 4 "
                "-c:a pcm_s16le -shortest " +
                (dir_ / "source.avi").string()),
            0)
      << Log();
  std::ofstream(dir_ / "movie.avs") << "AVISource(\"source.avi\")\n"
                                       "Crop(16, 8, -16, -8)\n"
                                       "BilinearResize(240, 176)\n"
                                       "ConvertToYV12()\n"
                                       "ResampleAudio(44100)\n";
  std::string out = (dir_ / "movie.wmv").string();
  // Audio format 9 is 44.1 kHz stereo, the rate the script resamples to.
  ASSERT_EQ(Run(std::string(ProgramFolder()) + "vantrel-encode --fps 25 --audio-format 9 " +
                (dir_ / "movie.avs").string() + " " + out),
            0)
      << Log();

  test_support::InspectedFile file = test_support::InspectAsf(out);
  ASSERT_TRUE(file.opened) << file.error;
  ASSERT_EQ(file.streams.size(), 2u);
  const test_support::InspectedStream* video = file.Video();
  const test_support::InspectedStream* audio = file.Audio();
  ASSERT_TRUE(video && audio);
  EXPECT_EQ(video->width, 240);
  EXPECT_EQ(video->height, 176);
  EXPECT_EQ(video->decodeErrors, 0);
  EXPECT_NEAR(video->decodedFrames, 50, 1);
  EXPECT_EQ(audio->sampleRate, 44100);
  EXPECT_EQ(audio->channels, 2);
  EXPECT_NEAR(file.duration, 2.0, 0.2);
}

// Frames and audio come through 50,000 filters while encoding, and the chain is freed at the end,
// without a stack overflow in the program's threads.
TEST_F(ScriptEndToEnd, AChainOfFiftyThousandFiltersEncodes) {
  std::ofstream(dir_ / "deep.avs") << "c = BlankClip(length=24, width=32, height=32)\n"
                                      "for (i = 1, 50000) { c = c.FlipVertical() }\n"
                                      "c\n";
  std::string out = (dir_ / "deep.wmv").string();
  ASSERT_EQ(Run(std::string(ProgramFolder()) + "vantrel-encode --fps 24 " +
                (dir_ / "deep.avs").string() + " " + out),
            0)
      << Log();
  test_support::InspectedFile file = test_support::InspectAsf(out);
  ASSERT_TRUE(file.opened) << file.error;
  ASSERT_TRUE(file.Video() && file.Audio());
  EXPECT_EQ(file.Video()->decodedFrames, 24);
  EXPECT_NEAR(file.Audio()->Duration(), 1.0, 0.1);
}

TEST_F(ScriptEndToEnd, ABrokenScriptFailsWithItsMessageAndWritesNothing) {
  std::ofstream(dir_ / "bad.avs") << "BlankClip()\nCrop(1, 0, 0, 0, 0, 0, 0)\n";
  std::string out = (dir_ / "bad.wmv").string();
  EXPECT_NE(Run(std::string(ProgramFolder()) + "vantrel-encode " + (dir_ / "bad.avs").string() +
                " " + out),
            0);
  EXPECT_NE(Log().find("Invalid arguments to function 'Crop'"), std::string::npos) << Log();
  EXPECT_NE(Log().find("line 2"), std::string::npos) << Log();
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
