// The worked examples of the script language that use the filters, seen as the module serves
// them, and the editing, frame rate and geometry functions' lengths, rates, frame mappings and
// errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/avisynth/served_script.h"
#include "tests/avisynth_filters/script_eval.h"

namespace avs_filters_test {
namespace {

using avs::ServedScript;

// The characters Y, V, 1, 2 with the first in the lowest byte, the form in which the served fourcc
// is compared.
constexpr uint32_t kYV12 = 0x32315659;

// One script and the stream properties it must be served with. The fields are unsigned like the
// values they are compared with.
struct ServedCase {
  const char* script;
  // frame_size is in bytes for the whole frame. For YV12 that is width * height * 3 / 2, as in 720
  // * 576 * 3 / 2 = 622080.
  uint32_t width, height, fourcc, fps_num, fps_den, frames, frame_size;
  uint32_t rate, channels, bits;  // rate 0: no audio stream
  // Counted per channel: 100 frames at 25 fps last 4 s, which at 48000 Hz is 192000 whatever the
  // channel count.
  uint64_t samples;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ServedCase. Without it a failing case would be shown as raw bytes instead of its script.
void PrintTo(const ServedCase& c, std::ostream* os) {
  *os << c.script;
}

class ServedExample : public ::testing::TestWithParam<ServedCase> {};

TEST_P(ServedExample, HasTheDocumentedProperties) {
  const ServedCase& c = GetParam();
  std::unique_ptr<ServedScript> script;
  std::string error;
  // Fatal on failure, because everything below dereferences script.
  ASSERT_EQ(ServedScript::OpenText(c.script, "/scripts/test.avs", "/scripts/", &script, &error),
            VFS_OK)
      << error;
  vfs_video_info v{};
  ASSERT_TRUE(script->GetVideoInfo(&v));
  EXPECT_EQ(v.width, c.width);
  EXPECT_EQ(v.height, c.height);
  EXPECT_EQ(v.fourcc, c.fourcc);
  EXPECT_EQ(v.fps_numerator, c.fps_num);
  EXPECT_EQ(v.fps_denominator, c.fps_den);
  EXPECT_EQ(v.frame_count, c.frames);
  EXPECT_EQ(v.frame_size, c.frame_size);
  std::vector<uint8_t> frame(v.frame_size);
  // Reading the last frame shows that the reported frame count can really be reached. The buffer
  // is exactly frame_size long, and the return value must be that same number of bytes.
  EXPECT_EQ(script->ReadFrame(c.frames - 1, frame.data(), frame.size(), &error), c.frame_size)
      << error;
  vfs_audio_info a{};
  // GetAudioInfo reports by its return value whether there is an audio stream, and this must agree
  // with the case before any audio field is compared.
  ASSERT_EQ(script->GetAudioInfo(&a), c.rate != 0);
  if (c.rate != 0) {
    EXPECT_EQ(a.sample_rate, c.rate);
    EXPECT_EQ(a.channels, c.channels);
    EXPECT_EQ(a.bits_per_sample, c.bits);
    EXPECT_EQ(a.sample_count, c.samples);
  }
}

// In the second case 300 frames at 30000/1001 fps last 10.01 s, giving 480480 samples at 48000 Hz.
// The third covers syntax: a backslash continuing a line from its end or from the start of the
// next, nested block comments, and function names in any letter case. Its KillAudio is why the
// audio fields are 0.
INSTANTIATE_TEST_SUITE_P(
    Documented, ServedExample,
    ::testing::Values(
        ServedCase{"BlankClip(length=300, width=720, height=576, pixel_type=\"YV12\", fps=25, "
                   "audio_rate=48000, channels=2)\nTrim(100, 199)",
                   720, 576, kYV12, 25, 1, 100, 622080, 48000, 2, 16, 192000},
        ServedCase{"ColorBars(width=720, height=480).Trim(0, 299)\nCrop(8, 0, -8, -0)\n"
                   "LanczosResize(640, 480)\nConvertToYV12()",
                   640, 480, kYV12, 30000, 1001, 300, 460800, 48000, 2, 16, 480480},
        ServedCase{"/* c */ BlankClip(length=100, width=352, height=288, \\\n    "
                   "pixel_type=\"YV12\", fps=25)\n\\ .BilinearResize(176, 144)  # ok: last "
                   "line\n[* a [* b *] c *]\nkILLaUDIO",
                   176, 144, kYV12, 25, 1, 100, 38016, 0, 0, 0, 0}));

// Whole messages are compared, so any change of wording in a filter must be repeated here. Rows
// build on BlankClip's defaults, such as its 640x480 frame: cropping 640 from the right leaves a
// width of 0.
TEST(FilterErrors, MessagesNameTheFault) {
  struct Row {
    const char* script;
    // Empty when the script must succeed. Such rows sit beside a failing neighbour to mark the
    // limit: YUY2 may be cropped by one line at top and bottom where YV12 may not, and a 300 to 25
    // fps change, a ratio of 12, passes once linear is false.
    const char* message;
  } rows[] = {
      {"BlankClip(pixel_type=\"YV12\").Crop(1, 0, 0, 0)",
       "Crop: YUV image can only be cropped by Mod 2 (left side)."},
      {"BlankClip(pixel_type=\"YV12\").Crop(0, 0, -1, 0)",
       "Crop: YUV image can only be cropped by Mod 2 (right side)."},
      {"BlankClip(pixel_type=\"YV12\").Crop(0, 1, 0, 0)",
       "Crop: YUV image can only be cropped by Mod 2 (top)."},
      {"BlankClip(pixel_type=\"YUY2\").Crop(0, 1, 0, -1)", ""},
      {"BlankClip().Crop(-2, 0, 0, 0)", "Crop: Top and Left must be more than 0"},
      {"BlankClip().Crop(0, 0, -640, 0)", "Crop: Destination width is 0 or less."},
      {"BlankClip().Crop(0, 0, 0, -480)", "Crop: Destination height is 0 or less."},
      {"BlankClip().Crop(4, 0, 640, 0)", "Crop: you cannot use crop to enlarge or 'shift' a clip"},
      {"BlankClip().BilinearResize(0, 10)", "Resize: Width must be greater than 0."},
      {"BlankClip().LanczosResize(10, 0)", "Resize: Height must be greater than 0."},
      {"BlankClip().BilinearResize(40000, 100)", "Resize: 40000x100 is too large."},
      {"BlankClip().BilinearResize(64, 64, 100000000000.0, 0)",
       "Resize: the source window is out of range."},
      {"BlankClip().DelayAudio(100000000000000000000.0)", "DelayAudio: the delay is too long."},
      {"BlankClip(pixel_type=\"YV12\").BicubicResize(101, 100)",
       "Resize: YV12 destination width must be a multiple of 2."},
      {"BlankClip(width=15).ConvertToYV12()", "Convert: Cannot convert if width isn't mod2!"},
      {"BlankClip(height=15).ConvertToYV12()", "Convert: Cannot convert if height isn't mod2!"},
      {"BlankClip(width=15).ConvertToYUY2()", "Convert: Cannot convert if width isn't mod2!"},
      {"BlankClip().ConvertToRGB24(matrix=\"Rec999\")", "Convert: Unknown colormatrix \"Rec999\""},
      {"BlankClip().Trim(2, length=-1)", "Trim: Length must be >= 0"},
      {"BlankClip().Trim(5, end=2)", "Trim: End must be >= Start"},
      {"BlankClip().KillVideo().Trim(0, 1)", "Trim: Cannot trim if there is no video."},
      {"BlankClip().Trim(5)", "Script error: Invalid arguments to function 'Trim'."},
      {"BlankClip().SelectEvery(0, 1)", "SelectEvery: step_size must be greater than 0."},
      {"BlankClip().AssumeFPS(25, 0)", "AssumeFPS: Denominator cannot be 0"},
      {"BlankClip(fps=300).ChangeFPS(25)",
       "ChangeFPS: Ratio must be less than 10 for linear access. Set LINEAR=False."},
      {"BlankClip(fps=300).ChangeFPS(25, linear=false)", ""},
      {"BlankClip(fps=30).ConvertFPS(15)",
       "ConvertFPS: New frame rate too small. Must be greater than 20.0000. Increase or use "
       "'zone='"},
      {"BlankClip() + BlankClip(width=320)", "Splice: Frame sizes don't match"},
      {"BlankClip() + BlankClip(pixel_type=\"YV12\")", "Splice: Video formats don't match"},
      {"BlankClip() + BlankClip(fps=25)", "Splice: Video framerate doesn't match"},
      {"BlankClip() ++ BlankClip().KillAudio()",
       "Splice: one clip has audio and the other doesn't (not allowed)"},
      {"BlankClip() + BlankClip(channels=2)", "Splice: The number of audio channels doesn't match"},
      {"BlankClip() + BlankClip(audio_rate=48000)",
       "Splice: The audio of the two clips have different samplerates! Use "
       "SSRC()/ResampleAudio()"},
      {"BlankClip() + BlankClip(sample_type=\"float\")", ""},
      {"AudioDub(BlankClip().KillAudio(), BlankClip().KillAudio())",
       "AudioDub: need an audio and a video track"},
      {"BlankClip().GetChannel(2)",
       "GetChannel: Attempted to request a channel that didn't exist!"},
      {"BlankClip().GetChannel(0)",
       "GetChannel: There are no channels below 1! (first channel is 1)"},
  };
  // ErrorOf gives an empty string for a script that raises no error, which is what the rows with
  // an empty message match.
  for (const Row& row : rows)
    EXPECT_EQ(ErrorOf(row.script), row.message) << row.script;
}

// What a script must give when run on the ten-frame clip of kTen; the two suites below, for
// editing and for frame rates, share it.
struct LengthCase {
  const char* script;
  int frames;
  int64_t samples;  // -1: no audio
  uint32_t fps_num;
  uint32_t fps_den;
};

void PrintTo(const LengthCase& c, std::ostream* os) {
  *os << c.script;
}

class Lengths : public ::testing::TestWithParam<LengthCase> {};

// 10 frames at 25 fps with 1000 Hz audio: S(f) = 40 f. DelayAudio(-0.2) cuts 199 samples (the
// delay is truncated toward 0 after adding half a sample).
constexpr const char* kTen = "BlankClip(length=10, fps=25, audio_rate=1000)\n";

// The kTen line comes first and leaves its clip in `last`, so a case can call a filter without
// naming a clip, or use `last` by name.
TEST_P(Lengths, FramesSamplesAndRate) {
  const LengthCase& c = GetParam();
  Evaluated e = Eval(std::string(kTen) + c.script);
  EXPECT_EQ(e.vi().num_frames, c.frames);
  // Zero samples still counts as having audio: Trim(2, length=0) leaves 0 frames and 0 samples but
  // must keep its audio format. Only -1 stands for no audio.
  EXPECT_EQ(e.vi().HasAudio(), c.samples >= 0);
  if (c.samples >= 0) {
    // DelayAudio(-0.2) leaves 400 - 199 = 201 samples. Trim(2, 8) starts at sample 80, so without
    // padding 121 remain, while padding fills up to 7 * 40 = 280. Trim(8, 9, pad=false) starts at
    // 320, past the end, and gets 0.
    EXPECT_EQ(e.vi().num_audio_samples, c.samples);
  }
  EXPECT_EQ(e.vi().fps_numerator, c.fps_num);
  EXPECT_EQ(e.vi().fps_denominator, c.fps_den);
}

// SelectEvery(3, 0) takes frames 0, 3, 6 and 9, and offset 1 only 1, 4 and 7; the frame rate falls
// in step and the audio stays at 400 samples. Loop(3, 2, 4) adds two more passes of three frames,
// 10 + 6 = 16, and a count of 0 removes them, leaving 7. With + the shortened audio is joined as
// it is, 301 + 400 = 701, whereas ++ first pads it to its video's length, giving 800.
INSTANTIATE_TEST_SUITE_P(
    Editing, Lengths,
    ::testing::Values(
        LengthCase{"Trim(2, 5)", 4, 160, 25, 1}, LengthCase{"Trim(2, 0)", 8, 320, 25, 1},
        LengthCase{"Trim(2, -3)", 3, 120, 25, 1}, LengthCase{"Trim(20, 25)", 1, 40, 25, 1},
        LengthCase{"Trim(5, 2)", 1, 40, 25, 1}, LengthCase{"Trim(2, length=0)", 0, 0, 25, 1},
        LengthCase{"Trim(2, length=50)", 8, 320, 25, 1},
        LengthCase{"Trim(2, end=4)", 3, 120, 25, 1},
        LengthCase{"DelayAudio(-0.2).Trim(2, 8)", 7, 280, 25, 1},
        LengthCase{"DelayAudio(-0.2).Trim(2, 8, pad=false)", 7, 121, 25, 1},
        LengthCase{"DelayAudio(-0.2).Trim(2, 0, pad=false)", 8, 121, 25, 1},
        LengthCase{"DelayAudio(-0.2).Trim(8, 9, pad=false)", 2, 0, 25, 1},
        LengthCase{"last.DelayAudio(-0.1) + last", 20, 701, 25, 1},
        LengthCase{"last.DelayAudio(-0.1) ++ last", 20, 800, 25, 1},
        LengthCase{"AlignedSplice(last, last, last)", 30, 1200, 25, 1},
        LengthCase{"SelectEvery(3, 0)", 4, 400, 25, 3},
        LengthCase{"SelectEvery(3, 1)", 3, 400, 25, 3},
        LengthCase{"SelectEvery(4, 0, 3)", 5, 400, 25, 2},
        LengthCase{"SelectEven()", 5, 400, 25, 2}, LengthCase{"SelectOdd()", 5, 400, 25, 2},
        LengthCase{"KillAudio()", 10, -1, 25, 1}, LengthCase{"Reverse()", 10, 400, 25, 1},
        LengthCase{"Loop(3, 2, 4)", 16, 640, 25, 1}, LengthCase{"Loop(0, 2, 4)", 7, 280, 25, 1},
        LengthCase{"AudioDub(BlankClip(length=5, audio_rate=8000, fps=25), last)", 5, 400, 25, 1}));

INSTANTIATE_TEST_SUITE_P(
    FrameRate, Lengths,
    ::testing::Values(LengthCase{"AssumeFPS(29.97)", 10, 400, 2997, 100},
                      LengthCase{"AssumeFPS(23.976)", 10, 400, 2997, 125},
                      LengthCase{"AssumeFPS(59.94)", 10, 400, 2997, 50},
                      LengthCase{"AssumeFPS(25.0)", 10, 400, 25, 1},
                      LengthCase{"AssumeFPS(33.3333)", 10, 400, 329833, 9895},
                      LengthCase{"AssumeFPS(29.97002997)", 10, 400, 30000, 1001},
                      LengthCase{"AssumeFPS(11.988)", 10, 400, 2997, 250},
                      LengthCase{"AssumeFPS(30000, 1001)", 10, 400, 30000, 1001},
                      LengthCase{"AssumeFPS(50, 2)", 10, 400, 25, 1},
                      LengthCase{"AssumeFPS(\"ntsc_film\")", 10, 400, 24000, 1001},
                      LengthCase{"AssumeFPS(\"PAL_Double\")", 10, 400, 50, 1},
                      LengthCase{"AssumeFPS(ColorBars())", 10, 400, 30000, 1001},
                      LengthCase{"ChangeFPS(50)", 20, 400, 50, 1},
                      LengthCase{"ChangeFPS(30000, 1001)", 12, 400, 30000, 1001},
                      LengthCase{"ChangeFPS(10)", 4, 400, 10, 1},
                      LengthCase{"ConvertFPS(29.97)", 12, 400, 2997, 100}));

// The audio must speed up with the video: 44100 * 25 / 24 = 45937.5, rounded to 45938. The 441000
// samples are the ten seconds of the clip at its first rate, and they are kept, so the sound now
// ends with the faster picture.
TEST(AssumeFps, SyncAudioScalesTheRateAndKeepsTheSamples) {
  Evaluated e = Eval("BlankClip(fps=24, audio_rate=44100).AssumeFPS(25, true)");
  EXPECT_EQ(e.vi().fps_numerator, 25u);
  EXPECT_EQ(e.vi().audio_rate, 45938);
  EXPECT_EQ(e.vi().num_audio_samples, 441000);
}

// A clip of n 8x8 RGB32 frames whose blue byte is the frame number.
constexpr const char* kRamp =
    "function Ramp(int n) {\n"
    "  one = BlankClip(length=1, width=8, height=8, fps=25, color=n-1)\n"
    "  return n == 1 ? one : Ramp(n - 1) + one\n"
    "}\n";

// Turns a clip into the list of source frame numbers it shows. Ramp frames carry their number in
// one colour byte, so numbers up to 255 can be told apart.
std::vector<int> SourceFrames(const std::string& script) {
  Evaluated e = Eval(std::string(kRamp) + script);
  std::vector<int> out;
  for (int i = 0; i < e.vi().num_frames; ++i)
    out.push_back(FrameBytes(*e.clip, i)[0]);
  return out;
}

// ChangeFPS repeats or drops whole frames: going from 25 to 10 fps, output n shows source 2.5 * n
// rounded down, hence 0, 2, 5, 7. ConvertFPS blends neighbours, so its numbers are mixed bytes: at
// 50 fps output 1 lies halfway between frames 0 and 1, and 0.5 reads as 1. The final output has no
// following frame to blend with and stays 4.
TEST(FrameMapping, EachFilterPicksTheRightSourceFrames) {
  struct Row {
    const char* script;
    std::vector<int> frames;
  } rows[] = {
      {"Ramp(10).Trim(3, 5)", {3, 4, 5}},
      {"Ramp(10).SelectEvery(4, 0, 3)", {0, 3, 4, 7, 8}},
      {"Ramp(10).SelectOdd()", {1, 3, 5, 7, 9}},
      {"Ramp(10).Reverse().Trim(0, 2)", {9, 8, 7}},
      {"Ramp(6).Loop(2, 1, 2)", {0, 1, 2, 1, 2, 3, 4, 5}},
      {"Ramp(5).ChangeFPS(50)", {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}},
      {"Ramp(10).ChangeFPS(10)", {0, 2, 5, 7}},
      {"Ramp(3) ++ Ramp(2)", {0, 1, 2, 0, 1}},
      {"Ramp(5).ConvertFPS(50)", {0, 1, 1, 2, 2, 3, 3, 4, 4, 4}},
      {"Ramp(5).ConvertFPS(\"pal_double\")", {0, 1, 1, 2, 2, 3, 3, 4, 4, 4}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(SourceFrames(row.script), row.frames) << row.script;
}

}  // namespace
}  // namespace avs_filters_test
