// Scripts built to exhaust the frame server: deep filter chains, runaway strings and loops,
// absurd numbers, extreme resampling ratios, sources whose headers lie or that are not files.
// Each ends in a clear error or a correct result.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/video_reader.h"
#include "platform/avisynth/served_script.h"
#include "tests/avisynth_filters/script_eval.h"
#include "tests/support/avi_fixture_writer.h"

namespace avs_filters_test {
namespace {

const char kChainStart[] =
    "c = BlankClip(length=10, width=16, height=16)\nfor (i = 1, 50000) { c = ";

std::unique_ptr<avs::ServedScript> Serve(const std::string& text, std::string* error) {
  std::unique_ptr<avs::ServedScript> served;
  avs::ServedScript::OpenText(text, "test.avs", TestDir("hostile"), &served, error);
  return served;
}

// Served as the encoder serves them: frames and audio come through the chain on the server's
// own thread, and closing frees the chain there.
TEST(DeepGraphs, ChainsOfFiftyThousandFiltersServeAndClose) {
  for (const char* step : {"c.FlipVertical()", "c ++ BlankClip(length=1, width=16, height=16)"}) {
    SCOPED_TRACE(step);
    std::string error;
    auto served = Serve(std::string(kChainStart) + step + " }\nc", &error);
    ASSERT_TRUE(served) << error;
    vfs_video_info info;
    ASSERT_TRUE(served->GetVideoInfo(&info));
    std::vector<uint8_t> frame(info.frame_size);
    EXPECT_EQ(served->ReadFrame(info.frame_count - 1, frame.data(), frame.size(), &error),
              static_cast<int64_t>(frame.size()))
        << error;
    vfs_audio_info audio;
    ASSERT_TRUE(served->GetAudioInfo(&audio));
    std::vector<uint8_t> samples(audio.block_align * 4096);
    EXPECT_EQ(served->ReadAudio(0, 4096, samples.data(), samples.size(), &error), 4096) << error;
  }
}

// On a thread with an ordinary stack the same chain cannot be served, and says so; freeing it
// there needs no deep recursion either.
TEST(DeepGraphs, ServedOnASmallStackTheyFailWithAnErrorAndFreeInALoop) {
  Evaluated e = Eval(std::string(kChainStart) + "c.FlipVertical() }\nc");
  try {
    e.clip->GetFrame(0);
    ADD_FAILURE() << "a frame came through 50,000 filters on the test's stack";
  } catch (const avs::Error& error) {
    EXPECT_NE(std::string(error.what()).find("nested too deeply"), std::string::npos)
        << error.what();
  }
  e.clip.reset();
  e.interpreter.reset();
}

// The first line of the error `text` raises with a step budget of `steps`.
std::string ErrorWithBudget(const std::string& text, int64_t steps) {
  avs::Interpreter interpreter(avs::DefaultFunctionTable());
  interpreter.SetStepBudget(steps);
  try {
    interpreter.Run(text, "test.avs", TestDir("hostile"));
  } catch (const avs::Error& e) {
    std::string m = e.what();
    return m.substr(0, m.find('\n'));
  }
  return "";
}

TEST(Budgets, RunawayScriptsStopWithAnErrorThatNamesTheLimit) {
  const struct {
    const char* script;
    const char* error;
  } kCases[] = {
      {"s = \"x\"\nfor (i = 1, 64) { s = s + s }",
       "Evaluate: the joined string would be 33554432 bytes long, more than the 16777216 a "
       "string may hold"},
      {"c = BlankClip(length=100000000)\nfor (i = 1, 31) { c = c ++ c }",
       "Splice: the clip would have 3200000000 frames, more than the 2147483647 a clip can hold."},
      {"BlankClip(length=10).FadeIn(2147483647)",
       "Fade: the clip would have 2147483648 frames, more than the 2147483647 a clip can hold."},
      {"BlankClip(length=2147483647).Loop(2147483647)",
       "Loop: the looped audio would have more than 2305843009213693951 samples."},
      {"BlankClip(length=10).FadeIO(2147483646)",
       "Splice: the clip would have 2147483657 frames, more than the 2147483647 a clip can hold."},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(ErrorOf(c.script), c.error) << c.script;
}

// Loops each within the per-loop limit, nested, and calls that loop: the budget counts them all.
TEST(Budgets, EvaluationStepsAreCountedOverAllLoopsAndCalls) {
  const char* kRunaway[] = {
      "n = 0\nfor (i = 1, 1000000) { for (j = 1, 1000000) { n = n + 1 } }",
      "n = 0\nwhile (true) { n = n + 1 }",
      "function f(int k) { for (i = 1, 1000) { x = i } return k }\n"
      "for (i = 1, 1000000) { f(i) }",
      "function g(int k) { return k > 0 ? g(k - 1) + g(k - 1) : 1 }\ng(40)",
  };
  for (const char* script : kRunaway) {
    EXPECT_EQ(ErrorWithBudget(script, 200000),
              "Script error: the script took more than 200000 evaluation steps (an endless loop "
              "or recursion?)")
        << script;
  }
  // Each script run from outside starts afresh.
  avs::Interpreter interpreter(avs::DefaultFunctionTable());
  interpreter.SetStepBudget(20000);
  for (int run = 0; run < 3; ++run)
    EXPECT_EQ(
        interpreter.Run("n = 0\nfor (i = 1, 3000) { n = n + 1 }\nn", "t.avs", "/tmp/").AsInt(),
        3000);
}

TEST(Arithmetic, TrimWithTheLowestLengthRunsToTheEnd) {
  EXPECT_EQ(Eval("BlankClip(length=10).Trim(2, -2147483647 - 1)").vi().num_frames, 8);
  EXPECT_EQ(Eval("BlankClip(length=10).Trim(0, -2147483647 - 1)").vi().num_frames, 10);
}

// A rate 98,000 times lower: the kernel and the input read for each pass stay bounded.
TEST(Resampling, ExtremeRatiosResampleInBoundedMemory) {
  Evaluated e = Eval(
      "BlankClip(length=48, fps=24, audio_rate=96000, channels=2)"
      ".Amplify(0.0).ResampleAudio(1021, 1024)");
  EXPECT_EQ(e.vi().audio_rate, 1);
  ASSERT_EQ(e.vi().num_audio_samples, 2);
  std::vector<int16_t> out(4, 1);
  e.clip->GetAudio(out.data(), 0, 2);
  EXPECT_EQ(out, (std::vector<int16_t>{0, 0, 0, 0}));
}

TEST(Sources, AnAviIndexGivesTheLengthWhateverItsHeaderSays) {
  const std::string dir = TestDir("lying");
  avi_fixture::Stream video = avi_fixture::RgbVideo(16, 8, 24, 10);
  video.headerLength = 0x7FFFFFFF;
  avi_fixture::WriteAvi(dir + "long.avi", {video});
  for (const char* source : {"AVISource", "FFVideoSource"}) {
    Evaluated e = Eval(std::string(source) + "(\"long.avi\")", dir);
    EXPECT_EQ(e.vi().num_frames, 10) << source;
  }
}

// Thirty sources joined share one cache budget: the caches hold what one script may keep in all,
// not thirty times what one reader would keep on its own (32 frames of 1 MiB here).
TEST(Sources, JoinedSourcesShareOneFrameCacheBudget) {
  const std::string dir = TestDir("joined");
  avi_fixture::WriteAvi(dir + "big.avi", {avi_fixture::RgbVideo(512, 512, 32, 40)});
  Evaluated e = Eval(
      "c = AVISource(\"big.avi\")\nfor (i = 1, 29) { c = c + AVISource(\"big.avi\") }\nc", dir);
  ASSERT_EQ(e.vi().num_frames, 1200);
  const size_t frame = size_t{512} * 512 * 4;
  for (int n = 0; n < 1200; ++n) {
    e.clip->GetFrame(n);
    ASSERT_LE(avs::VideoReader::CachedBytes(), (size_t{256} << 20) + 30 * 2 * frame) << n;
  }
  EXPECT_GE(avs::VideoReader::CachedBytes(), 30 * 2 * frame);
}

TEST(Sources, PipesAndDevicesAreRefusedWithoutWaiting) {
  const std::string dir = TestDir("fifo");
  ASSERT_EQ(mkfifo((dir + "pipe.avi").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir + "pipe.avs").c_str(), 0600), 0);
  for (const std::string& script : {dir + "pipe.avs", std::string("/dev/zero")}) {
    std::unique_ptr<avs::ServedScript> served;
    std::string error;
    EXPECT_EQ(avs::ServedScript::Open(script, &served, &error), VFS_E_OPEN);
    EXPECT_EQ(error, "Cannot open the script \"" + script + "\": it is not a regular file");
  }
  for (const char* path : {"pipe.avi", "/dev/zero"}) {
    for (const char* source :
         {"AVISource", "FFVideoSource", "FFAudioSource", "WAVSource", "DirectShowSource"}) {
      const std::string script = std::string(source) + "(\"" + path + "\")";
      EXPECT_NE(ErrorOf(script, dir).find("not a regular file"), std::string::npos) << script;
    }
  }
}

}  // namespace
}  // namespace avs_filters_test
