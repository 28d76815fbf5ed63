// The clip properties, in the three ways a script reaches them, over the generators' clips.
#include <gtest/gtest.h>

#include "platform/avisynth/error.h"
#include "tests/avisynth/script_runner.h"

namespace {

using avs_test::RunScript;

// The clip is script source, not an object; the test pastes it into the script it builds.
struct PropertyCase {
  const char* clip;
  const char* property;
  const char* value;  // String() of the result
};

class ClipProperties : public testing::TestWithParam<PropertyCase> {};

// String() of the property read as c.P, P(c), and bare P after c became last.
TEST_P(ClipProperties, ReadTheSameEveryWay) {
  const PropertyCase& c = GetParam();
  std::string p = c.property;
  std::string script = "c = " + std::string(c.clip) + "\nc\n" + "a = String(c." + p +
                       ")\nb = String(" + p + "(c))\nd = String(" + p +
                       ")\na == b && b == d ? a : \"differ: \" + a + \" \" + b + \" \" + d";
  avs::Value v = RunScript(script).result;
  ASSERT_TRUE(v.IsString()) << script;
  EXPECT_EQ(v.AsString(), c.value) << c.clip << "." << p;
}

// All defaults: 240 frames at 24 fps last 10 seconds, which at 44100 Hz gives the 441000 samples
// in the table.
constexpr const char* kBlank = "BlankClip()";
// A fractional rate and several audio channels. 100 frames at 30000/1001 fps with 48000 Hz audio
// come to 100 * 1001 * 48000 / 30000 = 160160 samples.
constexpr const char* kYv12 =
    "BlankClip(width=720, height=576, pixel_type=\"YV12\", fps=30000, fps_denominator=1001, "
    "length=100, audio_rate=48000, channels=6, sample_type=\"float\")";
// Its 107892 frames at 30000/1001 fps span 172799827.2 samples at 48000 Hz. The expected 172799827
// shows that the fraction is dropped.
constexpr const char* kBars = "ColorBars(pixel_type=\"YUY2\")";
constexpr const char* kNoAudio = "BlankClip(audio_rate=0, pixel_type=\"RGB24\")";
// The sample count is fixed while the clip still has video: 100 frames at 24 fps are 200000
// samples at 48000 Hz. After KillVideo the width and the frame count read 0, but the audio length
// stays.
constexpr const char* kAudioOnly = "BlankClip(length=100, audio_rate=48000).KillVideo()";

// Values are compared as text, so the format counts too: floats carry six decimals and booleans
// are lower case.
const PropertyCase kProperties[] = {
    {kBlank, "Width", "640"},
    {kBlank, "Height", "480"},
    {kBlank, "FrameCount", "240"},
    {kBlank, "FrameRate", "24.000000"},
    {kBlank, "FrameRateNumerator", "24"},
    {kBlank, "FrameRateDenominator", "1"},
    {kBlank, "AudioRate", "44100"},
    {kBlank, "AudioLength", "441000"},
    {kBlank, "AudioLengthF", "441000.000000"},
    {kBlank, "AudioDuration", "10.000000"},
    {kBlank, "AudioChannels", "1"},
    {kBlank, "AudioBits", "16"},
    {kBlank, "IsAudioInt", "true"},
    {kBlank, "IsAudioFloat", "false"},
    {kBlank, "PixelType", "RGB32"},
    {kBlank, "IsRGB", "true"},
    {kBlank, "IsRGB32", "true"},
    {kBlank, "IsYUV", "false"},
    {kBlank, "IsInterleaved", "true"},
    {kBlank, "IsPlanar", "false"},
    {kBlank, "IsFrameBased", "true"},
    {kBlank, "IsFieldBased", "false"},
    {kBlank, "HasVideo", "true"},
    {kBlank, "HasAudio", "true"},
    {kYv12, "PixelType", "YV12"},
    {kYv12, "IsYV12", "true"},
    {kYv12, "IsPlanar", "true"},
    {kYv12, "IsYUV", "true"},
    {kYv12, "FrameRateNumerator", "30000"},
    {kYv12, "FrameRateDenominator", "1001"},
    {kYv12, "FrameRate", "29.970030"},
    {kYv12, "AudioChannels", "6"},
    {kYv12, "AudioBits", "32"},
    {kYv12, "IsAudioFloat", "true"},
    {kYv12, "AudioLength", "160160"},
    {kBars, "IsYUY2", "true"},
    {kBars, "FrameCount", "107892"},
    {kBars, "AudioLength", "172799827"},
    {kBars, "AudioChannels", "2"},
    {kBars, "IsAudioFloat", "true"},
    {kNoAudio, "IsRGB24", "true"},
    {kNoAudio, "HasAudio", "false"},
    {kNoAudio, "AudioChannels", "0"},
    {kNoAudio, "AudioRate", "0"},
    {kAudioOnly, "HasVideo", "false"},
    {kAudioOnly, "Width", "0"},
    {kAudioOnly, "FrameCount", "0"},
    {kAudioOnly, "AudioLength", "200000"},
};

INSTANTIATE_TEST_SUITE_P(Properties, ClipProperties, testing::ValuesIn(kProperties));

struct TemplateCase {
  const char* script;
  const char* value;
};

class BlankClipTemplates : public testing::TestWithParam<TemplateCase> {};

// The clip's summary: "WxH type frames fps | rate channels bits samples".
constexpr const char* kSummary =
    "\nString(Width) + \"x\" + String(Height) + \" \" + PixelType + \" \" + String(FrameCount) + "
    "\" \" + String(FrameRateNumerator) + \"/\" + String(FrameRateDenominator) + \" | \" + "
    "String(AudioRate) + \" \" + String(AudioChannels) + \" \" + String(AudioBits) + \" \" + "
    "String(AudioLength)";

// The summary starts with a line break, so the row's clip is a statement of its own and becomes
// last, from which the bare property names then read.
TEST_P(BlankClipTemplates, TakeWhatIsNotGiven) {
  avs::Value v = RunScript(GetParam().script + std::string(kSummary)).result;
  ASSERT_TRUE(v.IsString()) << GetParam().script;
  EXPECT_EQ(v.AsString(), GetParam().value) << GetParam().script;
}

// Sample counts follow from the resulting length and rate, not from the template's count: 50
// frames at 25 fps give 88200 samples, and cutting the length to 10 gives 17640. Without video the
// pixel type is empty, which leaves two spaces after "0x0". A template without audio gets the
// default 44100 Hz back once channels is given.
const TemplateCase kTemplates[] = {
    {"BlankClip(BlankClip(width=320, height=240, pixel_type=\"YUY2\", fps=25, length=50))",
     "320x240 YUY2 50 25/1 | 44100 1 16 88200"},
    {"BlankClip(clip=BlankClip(width=320, height=240, fps=25), length=10, stereo=true)",
     "320x240 RGB32 10 25/1 | 44100 2 16 17640"},
    // An audio-only template: audio only, its length in frames of 24 fps rounded up.
    {"BlankClip(BlankClip(audio_rate=48000, length=10).KillVideo())",
     "0x0  0 0/0 | 48000 1 16 20000"},
    // Giving a video property to an audio-only template creates video with the defaults.
    {"BlankClip(BlankClip(audio_rate=48000, length=10).KillVideo(), width=64)",
     "64x480 RGB32 10 24/1 | 48000 1 16 20000"},
    {"BlankClip(BlankClip(audio_rate=0), channels=2)",
     "640x480 RGB32 240 24/1 | 44100 2 16 441000"},
    {"BlankClip(sample_type=\"24bit\", audio_rate=8000, length=3, fps=25)",
     "640x480 RGB32 3 25/1 | 8000 1 24 960"},
};

INSTANTIATE_TEST_SUITE_P(Generators, BlankClipTemplates, testing::ValuesIn(kTemplates));

// One test loops over all the rows, and EXPECT lets it go on after a failure. The messages are
// prefixes, so the list of allowed values that may follow is not fixed here.
TEST(GeneratorErrors, BadArgumentsNameTheProblem) {
  const struct {
    const char* script;
    const char* message;
  } cases[] = {
      {"BlankClip(pixel_type=\"RGB48\")", "BlankClip: pixel_type must be"},
      {"BlankClip(sample_type=\"double\")", "BlankClip: sample_type must be"},
      {"BlankClip(fps=0)", "BlankClip: fps must be greater than 0"},
      {"BlankClip(fps=25, fps_denominator=0)", "BlankClip: fps_denominator must be greater"},
      {"BlankClip(length=-1)", "BlankClip: length must be 0 or more"},
      {"BlankClip(channels=0)", "BlankClip: channels must be between 1 and 64"},
      {"BlankClip(color_yuv=$808080)", "BlankClip: color_yuv only valid for YUV color spaces"},
      {"BlankClip(BlankClip(), clip=BlankClip())", "BlankClip: only one template clip"},
      {"ColorBars(width=101, pixel_type=\"YUY2\")", "ColorBars: width must be even"},
      {"ColorBars(height=0)", "ColorBars: width and height must be greater than 0"},
  };
  for (const auto& c : cases) {
    std::string m = avs_test::ScriptError(c.script);
    // Searching at position 0 alone makes this a test for how the message begins.
    EXPECT_EQ(m.rfind(c.message, 0), 0u) << c.script << " gave " << m;
  }
}

}  // namespace
