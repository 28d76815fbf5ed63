// The reference's worked examples, end to end through the served streams, with the audio
// boundaries of padded trims, delays and aligned splices.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/avisynth/served_script.h"
#include "platform/win32/types.h"

namespace {

using avs::ServedScript;

struct ExampleCase {
  const char* name;
  const char* script;
  uint32_t width, height, fourcc, frames, fps_num, fps_den, frame_size;
  uint32_t rate, channels;  // rate 0: no audio stream
  uint64_t samples;
};

class ReferenceExamples : public testing::TestWithParam<ExampleCase> {};

TEST_P(ReferenceExamples, ServeWhatTheScriptSays) {
  const ExampleCase& c = GetParam();
  std::unique_ptr<ServedScript> script;
  std::string error;
  ASSERT_EQ(ServedScript::OpenText(c.script, "/s/t.avs", "/s/", &script, &error), VFS_OK) << error;
  vfs_video_info v{};
  ASSERT_TRUE(script->GetVideoInfo(&v));
  EXPECT_EQ(v.width, c.width);
  EXPECT_EQ(v.height, c.height);
  EXPECT_EQ(v.fourcc, c.fourcc);
  EXPECT_EQ(v.frame_count, c.frames);
  EXPECT_EQ(v.fps_numerator, c.fps_num);
  EXPECT_EQ(v.fps_denominator, c.fps_den);
  EXPECT_EQ(v.frame_size, c.frame_size);
  vfs_audio_info a{};
  ASSERT_EQ(script->GetAudioInfo(&a), c.rate != 0);
  if (c.rate != 0) {
    EXPECT_EQ(a.sample_rate, c.rate);
    EXPECT_EQ(a.channels, c.channels);
    EXPECT_EQ(a.bits_per_sample, 16);
    EXPECT_EQ(a.format_tag, 1);
    EXPECT_EQ(a.sample_count, c.samples);
  }
  std::vector<uint8_t> frame(v.frame_size);
  EXPECT_EQ(script->ReadFrame(v.frame_count - 1, frame.data(), frame.size(), &error), v.frame_size)
      << error;
}

constexpr uint32_t kYV12 = MakeFourCC('Y', 'V', '1', '2');

const ExampleCase kExamples[] = {
    {"BlankClipDefaults", "BlankClip()", 640, 480, 0, 240, 24, 1, 1228800, 44100, 1, 441000},
    {"TrimOfBlankClip",
     "BlankClip(length=300, width=720, height=576, pixel_type=\"YV12\", fps=25, "
     "audio_rate=48000, channels=2)\nTrim(100, 199)",
     720, 576, kYV12, 100, 25, 1, 622080, 48000, 2, 192000},
    {"ColorBarsCropResizeConvert",
     "ColorBars(width=720, height=480).Trim(0, 299)\nCrop(8, 0, -8, -0)\n"
     "LanczosResize(640, 480)\nConvertToYV12()",
     640, 480, kYV12, 300, 30000, 1001, 460800, 48000, 2, 480480},
    {"CommentsContinuationsAndCase",
     "/* c */ BlankClip(length=100, width=352, height=288, \\\n    pixel_type=\"YV12\", fps=25)\n"
     "\\ .BilinearResize(176, 144)  # ok: last line\n[* a [* b *] c *]\nkILLaUDIO",
     176, 144, kYV12, 100, 25, 1, 38016, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Examples, ReferenceExamples, testing::ValuesIn(kExamples),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReferenceErrors, CropOfYuvByAnOddAmount) {
  std::unique_ptr<ServedScript> script;
  std::string error;
  EXPECT_EQ(ServedScript::OpenText("BlankClip(pixel_type=\"YV12\").Crop(1, 0, 0, 0)", "/s/t.avs",
                                   "/s/", &script, &error),
            VFS_E_SCRIPT);
  EXPECT_EQ(error, "Crop: YUV image can only be cropped by Mod 2 (left side).\n(/s/t.avs, line 1)");
}

// Audio sample counts and where the served audio is silent, for the filters that pad.
struct AudioBoundaryCase {
  const char* name;
  const char* script;  // over `a`, below
  uint64_t samples;
  uint64_t sound_end;  // the audio is sound in [0, sound_end) (give or take a zero crossing)
  uint64_t gap_end;    // silence in [sound_end, gap_end), sound after it up to the end
};

class AudioBoundaries : public testing::TestWithParam<AudioBoundaryCase> {};

// The largest run of exact zeros in [from, to), which a 440 Hz tone at 48 kHz never has for
// more than one sample.
uint64_t LongestSilence(const std::vector<int16_t>& s, uint64_t from, uint64_t to) {
  uint64_t best = 0;
  uint64_t run = 0;
  for (uint64_t i = from; i < to; ++i) {
    run = s[i] == 0 ? run + 1 : 0;
    best = std::max(best, run);
  }
  return best;
}

TEST_P(AudioBoundaries, PadWithSilence) {
  const AudioBoundaryCase& c = GetParam();
  // a: 100 frames at 25 fps with 4 s of a 440 Hz tone, 48 kHz mono 16-bit (192000 samples).
  std::string text =
      "a = ColorBars(width=64, height=48).AssumeFPS(25).Trim(0, 99).ConvertAudioTo16bit()"
      ".GetLeftChannel()\n" +
      std::string(c.script);
  std::unique_ptr<ServedScript> script;
  std::string error;
  ASSERT_EQ(ServedScript::OpenText(text, "/s/t.avs", "/s/", &script, &error), VFS_OK) << error;
  vfs_audio_info a{};
  ASSERT_TRUE(script->GetAudioInfo(&a));
  ASSERT_EQ(a.sample_count, c.samples);
  std::vector<int16_t> s(a.sample_count);
  ASSERT_EQ(script->ReadAudio(0, a.sample_count, s.data(), s.size() * 2, &error),
            static_cast<int64_t>(a.sample_count))
      << error;
  EXPECT_LE(LongestSilence(s, 0, c.sound_end), 1u);
  if (c.gap_end > c.sound_end) {
    EXPECT_EQ(LongestSilence(s, c.sound_end, c.gap_end), c.gap_end - c.sound_end);
    EXPECT_LE(LongestSilence(s, c.gap_end + 1, s.size()), 1u);
  }
}

// DelayAudio(-2) moves the audio 95999 samples earlier (-95999.5 truncated): 96001 remain.
const AudioBoundaryCase kAudioBoundaries[] = {
    {"Plain", "a", 192000, 192000, 0},
    {"TrimPadKeepsTheFramesLength", "a.Trim(90, 99)", 19200, 19200, 0},
    {"TrimPadsShortAudio", "a.DelayAudio(-2).Trim(0, 99)", 192000, 96001, 192000},
    {"TrimWithoutPadStopsWithTheAudio", "a.DelayAudio(-2).Trim(0, 99, pad=false)", 96001, 96001, 0},
    {"DelayAudioStartsSilent", "a.DelayAudio(0.5)", 216000, 0, 24000},
    // Aligned: the second clip's audio starts at S(N1) = 192000 although the first's is shorter.
    {"AlignedSplicePads", "a.DelayAudio(-2) ++ a", 384000, 96001, 192000},
    {"UnalignedSpliceFollowsDirectly", "a.DelayAudio(-2) + a", 288001, 288001, 0},
};

INSTANTIATE_TEST_SUITE_P(Examples, AudioBoundaries, testing::ValuesIn(kAudioBoundaries),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
