// Serving: stream properties, the byte layout of served frames and the audio boundaries, seen
// through ServedScript as the module's C interface delivers them.
#include "platform/avisynth/served_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "platform/win32/types.h"

namespace {

using avs::ServedScript;

// EXPECT is used because ASSERT cannot return from a function that has a value. After a failure
// the pointer may be null, so callers assert on it before use.
std::unique_ptr<ServedScript> Open(const std::string& text) {
  std::unique_ptr<ServedScript> script;
  std::string error;
  int status = ServedScript::OpenText(text, "/scripts/test.avs", "/scripts/", &script, &error);
  EXPECT_EQ(status, VFS_OK) << error;
  return script;
}

struct PropertiesCase {
  const char* script;
  // Video: width, height, fourcc, bits, fps, frames, frame size (0 width: no video stream).
  uint32_t width, height, fourcc, bits, fps_num, fps_den, frames, frame_size;
  // Audio: rate (0: no audio stream), channels, bits, format tag, sample frames.
  uint32_t rate, channels, audio_bits, format_tag;
  uint64_t samples;
};

class ServedProperties : public testing::TestWithParam<PropertiesCase> {};

TEST_P(ServedProperties, MatchTheScript) {
  const PropertiesCase& c = GetParam();
  auto script = Open(c.script);
  ASSERT_TRUE(script);
  vfs_video_info v{};
  // The call's answer is itself checked: it must be true exactly when the row has a width, and the
  // fields are compared only then. Audio follows the same pattern with its rate.
  ASSERT_EQ(script->GetVideoInfo(&v), c.width != 0) << c.script;
  if (c.width != 0) {
    EXPECT_EQ(v.width, c.width);
    EXPECT_EQ(v.height, c.height);
    EXPECT_EQ(v.fourcc, c.fourcc);
    EXPECT_EQ(v.bit_count, c.bits);
    EXPECT_EQ(v.fps_numerator, c.fps_num);
    EXPECT_EQ(v.fps_denominator, c.fps_den);
    EXPECT_EQ(v.frame_count, c.frames);
    EXPECT_EQ(v.frame_size, c.frame_size);
  }
  vfs_audio_info a{};
  ASSERT_EQ(script->GetAudioInfo(&a), c.rate != 0) << c.script;
  if (c.rate != 0) {
    EXPECT_EQ(a.sample_rate, c.rate);
    EXPECT_EQ(a.channels, c.channels);
    EXPECT_EQ(a.bits_per_sample, c.audio_bits);
    EXPECT_EQ(a.format_tag, c.format_tag);
    // One sample frame holds a sample for every channel, so 6 channels of 8 bits take 6 bytes and
    // 2 of 16 bits take 4.
    EXPECT_EQ(a.block_align, c.channels * c.audio_bits / 8);
    EXPECT_EQ(a.sample_count, c.samples);
  }
}

constexpr uint32_t kYV12 = MakeFourCC('Y', 'V', '1', '2');
constexpr uint32_t kYUY2 = MakeFourCC('Y', 'U', 'Y', '2');
constexpr uint32_t kY800 = MakeFourCC('Y', '8', '0', '0');

// Frame sizes follow from the format: RGB32 at 640x480 is 640 * 480 * 4 = 1228800. Rows are padded
// to 4 bytes, so Y8 at width 350 takes 352 * 10 = 3520. With OPT_AVIPadScanlines the YV12 planes
// are padded one by one: 352 * 4 luma plus twice 176 * 2 chroma is 2112. Sample counts are the
// clip's duration times the rate, rounded down: 240 frames at 30000/1001 fps and 44100 Hz give
// 353152.8, served as 353152.
const PropertiesCase kProperties[] = {
    {"BlankClip()", 640, 480, 0, 32, 24, 1, 240, 1228800, 44100, 1, 16, 1, 441000},
    {"BlankClip(length=300, width=720, height=576, pixel_type=\"YV12\", fps=25, "
     "audio_rate=48000, channels=2)",
     720, 576, kYV12, 12, 25, 1, 300, 622080, 48000, 2, 16, 1, 576000},
    // Float audio is served as 16-bit unless the script allows float.
    {"ColorBars(width=720, height=480)", 720, 480, 0, 32, 30000, 1001, 107892, 1382400, 48000, 2,
     16, 1, 172799827},
    {"global OPT_AllowFloatAudio = true\nColorBars(width=720, height=480)", 720, 480, 0, 32, 30000,
     1001, 107892, 1382400, 48000, 2, 32, 3, 172799827},
    // A tiny rate keeps a denominator that fits 32 bits.
    {"BlankClip(fps=0.0001, audio_rate=0)", 640, 480, 0, 32, 53687, 536870912, 240, 1228800, 0, 0,
     0, 0, 0},
    {"BlankClip(fps=29.97, audio_rate=0)", 640, 480, 0, 32, 31425823, 1048576, 240, 1228800, 0, 0,
     0, 0, 0},
    {"BlankClip(fps=30000, fps_denominator=1001, pixel_type=\"YUY2\", width=350, stereo=true)", 350,
     480, kYUY2, 16, 30000, 1001, 240, 336000, 44100, 2, 16, 1, 353152},
    // RGB24 rows padded to 4 bytes: 350 pixels take 1052.
    {"BlankClip(pixel_type=\"RGB24\", width=350, height=2, sample_type=\"24bit\")", 350, 2, 0, 24,
     24, 1, 240, 2104, 44100, 1, 24, 1, 441000},
    {"BlankClip(pixel_type=\"Y8\", width=350, height=10, channels=6, sample_type=\"8bit\")", 350,
     10, kY800, 8, 24, 1, 240, 3520, 44100, 6, 8, 1, 441000},
    {"global OPT_AVIPadScanlines = true\nBlankClip(pixel_type=\"YV12\", width=350, height=4)", 350,
     4, kYV12, 12, 24, 1, 240, 2112, 44100, 1, 16, 1, 441000},
    // A video-only template gives a video-only clip.
    {"BlankClip(BlankClip(width=320, height=240, fps=25, audio_rate=0), length=10)", 320, 240, 0,
     32, 25, 1, 10, 307200, 0, 0, 0, 0, 0},
    {"c = BlankClip(width=320, height=240, fps=25)\nBlankClip(c, 100, audio_rate=48000)", 320, 240,
     0, 32, 25, 1, 100, 307200, 48000, 1, 16, 1, 192000},
    {"BlankClip(length=0)", 640, 480, 0, 32, 24, 1, 0, 1228800, 44100, 1, 16, 1, 0},
};

// No name generator is given, so GoogleTest numbers the cases by position, and inserting a row
// renames those after it.
INSTANTIATE_TEST_SUITE_P(Serving, ServedProperties, testing::ValuesIn(kProperties));

std::vector<uint8_t> ReadFrame(ServedScript& script, uint32_t n) {
  vfs_video_info v{};
  EXPECT_TRUE(script.GetVideoInfo(&v));
  // The filler value makes bytes that the read leaves unwritten show up in the comparisons. The
  // buffer has exactly the reported frame size, and the read must return that same number.
  std::vector<uint8_t> buffer(v.frame_size, 0xCD);
  std::string error;
  EXPECT_EQ(script.ReadFrame(n, buffer.data(), buffer.size(), &error), v.frame_size) << error;
  return buffer;
}

TEST(ServedFrames, Rgb24IsBottomUpWithZeroPaddedRows) {
  auto script = Open("ColorBars(width=350, height=8, pixel_type=\"RGB24\")");
  ASSERT_TRUE(script);
  std::vector<uint8_t> frame = ReadFrame(*script, 0);
  // 350 pixels of 3 bytes are 1050, padded to the next multiple of 4, which is 1052.
  ASSERT_EQ(frame.size(), 8u * 1052);
  // The first served row is the picture's bottom row (the -I bar), the last its top (75% gray).
  EXPECT_EQ(frame[0], 0x6A);
  EXPECT_EQ(frame[1], 0x46);
  EXPECT_EQ(frame[2], 0x10);
  // Rows are served bottom first, so row 7 of 0 to 7 is the top of the picture.
  const uint8_t* top = frame.data() + 7 * 1052;
  EXPECT_EQ(top[0], 0xB4);
  EXPECT_EQ(top[1], 0xB4);
  EXPECT_EQ(top[2], 0xB4);
  // The picture's last column in the top row is the blue bar.
  EXPECT_EQ(top[349 * 3], 0xB4);
  // Pixel 349 starts at byte 1047 in the order B, G, R, so offset 2 is its red value.
  EXPECT_EQ(top[349 * 3 + 2], 0x10);
  // Bytes 1050 and 1051 of each row are padding. They must be written as zero, because the buffer
  // was filled with 0xCD beforehand.
  for (int row = 0; row < 8; ++row) {
    EXPECT_EQ(frame[row * 1052 + 1050], 0);
    EXPECT_EQ(frame[row * 1052 + 1051], 0);
  }
}

struct LayoutCase {
  const char* script;
  std::vector<uint8_t> bytes;
};

class ServedLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(ServedLayout, GivesTheBytes) {
  auto script = Open(GetParam().script);
  ASSERT_TRUE(script);
  // The vectors are compared whole, so the length of the frame is checked along with its bytes.
  EXPECT_EQ(ReadFrame(*script, 0), GetParam().bytes) << GetParam().script;
}

// The colour $508040 gives Y, U and V three different values, so swapped planes cannot go
// unnoticed. A clip made as I420 is still served with V before U, like YV12. OPT_VDubPlanarHack
// swaps the chroma planes of YV24, so U comes first there, but leaves YV12 as it was. In $80112233
// the top byte is alpha, which comes last in memory.
const LayoutCase kLayouts[] = {
    // B, G, R, A.
    {"BlankClip(width=2, height=1, color=$80112233)",
     {0x33, 0x22, 0x11, 0x80, 0x33, 0x22, 0x11, 0x80}},
    // Y plane, then V, then U.
    {"BlankClip(width=4, height=2, pixel_type=\"YV12\", color_yuv=$508040)",
     {0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x40, 0x40, 0x80, 0x80}},
    {"BlankClip(width=2, height=2, pixel_type=\"I420\", color_yuv=$508040)",
     {0x50, 0x50, 0x50, 0x50, 0x40, 0x80}},
    // Y0, U, Y1, V.
    {"BlankClip(width=2, height=1, pixel_type=\"YUY2\", color_yuv=$508040)",
     {0x50, 0x80, 0x50, 0x40}},
    // RGB colours become Rec.601 limited-range YUV: black 16/128/128, white 235.
    {"BlankClip(width=2, height=2, pixel_type=\"YV12\")", {16, 16, 16, 16, 128, 128}},
    {"BlankClip(width=2, height=2, pixel_type=\"YV12\", color=$FFFFFF)",
     {235, 235, 235, 235, 128, 128}},
    {"BlankClip(width=2, height=1, pixel_type=\"YV24\", color_yuv=$508040)",
     {0x50, 0x50, 0x40, 0x40, 0x80, 0x80}},
    {"global OPT_VDubPlanarHack = true\nBlankClip(width=2, height=1, pixel_type=\"YV24\", "
     "color_yuv=$508040)",
     {0x50, 0x50, 0x80, 0x80, 0x40, 0x40}},
    {"global OPT_VDubPlanarHack = true\nBlankClip(width=2, height=2, pixel_type=\"YV12\", "
     "color_yuv=$508040)",
     {0x50, 0x50, 0x50, 0x50, 0x40, 0x80}},
};

INSTANTIATE_TEST_SUITE_P(Serving, ServedLayout, testing::ValuesIn(kLayouts));

TEST(ServedFrames, Yv12ColorBarsKeepTheBarLevels) {
  // 16x12: the 75% bars take the top 8 rows; gray on the left, blue on the right.
  auto script = Open("ColorBars(width=16, height=12, pixel_type=\"YV12\")");
  ASSERT_TRUE(script);
  std::vector<uint8_t> frame = ReadFrame(*script, 0);
  // Luma takes 16 * 12 = 192 bytes and each chroma plane, halved both ways, 8 * 6 = 48, together
  // 288.
  ASSERT_EQ(frame.size(), 16u * 12 + 2 * 8 * 6);
  const uint8_t* y = frame.data();
  const uint8_t* v = y + 16 * 12;
  // U lies after V in the served frame, so its start depends on the size of the V plane.
  const uint8_t* u = v + 8 * 6;
  EXPECT_EQ(y[0], 180);
  EXPECT_EQ(u[0], 128);
  EXPECT_EQ(v[0], 128);
  EXPECT_EQ(y[15], 35);
  // Chroma column 7 covers luma columns 14 and 15, so it belongs to the same bar as y[15].
  EXPECT_EQ(u[7], 210);
  EXPECT_EQ(v[7], 115);
}

TEST(ServedFrames, PastTheEndIsEmptyAndASmallBufferFails) {
  auto script = Open("BlankClip(length=3, width=4, height=2)");
  ASSERT_TRUE(script);
  // RGB32 at 4x2 needs 4 * 2 * 4 = 32 bytes, so this buffer fits one frame exactly.
  std::vector<uint8_t> buffer(32);
  std::string error;
  EXPECT_EQ(script->ReadFrame(3, buffer.data(), buffer.size(), &error), 0);
  EXPECT_EQ(script->ReadFrame(2, buffer.data(), buffer.size(), &error), 32);
  // One byte too few fails the whole read with -1; a frame is not delivered in part, unlike audio,
  // which is cut to the buffer.
  EXPECT_EQ(script->ReadFrame(0, buffer.data(), 31, &error), -1);
  EXPECT_NE(error.find("too small"), std::string::npos);
}

// Scales by 32768 and cuts towards zero. A full-scale 1.0 would become 32768, one more than
// int16_t holds, so the clamp to 32767 has to come before the cast.
int16_t Expected16(double v) {
  return static_cast<int16_t>(std::clamp(std::trunc(v * 32768.0), -32768.0, 32767.0));
}

TEST(ServedAudio, FloatToneBecomes16BitAndTheRightChannelAlternates) {
  auto script = Open("ColorBars(width=8, height=8)");
  ASSERT_TRUE(script);
  std::vector<int16_t> samples(2 * 4);
  std::string error;
  // Samples 47998..48001: the right channel starts after sample 48000.
  ASSERT_EQ(script->ReadAudio(47998, 4, samples.data(), samples.size() * 2, &error), 4) << error;
  for (int i = 0; i < 4; ++i) {
    int n = 47998 + i;
    // The sine is narrowed to float before scaling because the source audio is float. Using the
    // double directly could change the truncated 16-bit value.
    float s = static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * n / 48000));
    EXPECT_EQ(samples[2 * i], Expected16(s)) << n;
    // The right channel is silent up to and including sample 48000, so among these four only 48001
    // carries the tone.
    EXPECT_EQ(samples[2 * i + 1], n > 48000 ? Expected16(s) : 0) << n;
  }
  // Index 7 is the right channel of sample 48001. Checking that it is not zero rules out that the
  // comparison above merely matched silence with silence.
  EXPECT_NE(samples[7], 0);
}

TEST(ServedAudio, ReadsAreClippedAtTheEndAndToTheBuffer) {
  // 2 frames at 24 fps of 48 kHz stereo 16-bit: 4000 samples of 4 bytes.
  auto script = Open("BlankClip(length=2, audio_rate=48000, channels=2)");
  ASSERT_TRUE(script);
  // The buffer holds 400 / 4 = 100 sample frames, and its filler shows where writing stopped.
  std::vector<uint8_t> buffer(400, 0xCD);
  std::string error;
  // From 3990 only 10 of the 4000 samples remain. They fill 40 bytes, so byte 39 is the last one
  // written and byte 40 keeps its filler.
  EXPECT_EQ(script->ReadAudio(3990, 100, buffer.data(), buffer.size(), &error), 10);
  EXPECT_EQ(buffer[39], 0);
  EXPECT_EQ(buffer[40], 0xCD);
  EXPECT_EQ(script->ReadAudio(4000, 10, buffer.data(), buffer.size(), &error), 0);
  // Here the buffer is the limit, and the read returns the 100 sample frames that fit out of 1000.
  EXPECT_EQ(script->ReadAudio(0, 1000, buffer.data(), buffer.size(), &error), 100);
  // A buffer smaller than one sample frame is an error, since returning 0 would look like the end
  // of the audio.
  EXPECT_EQ(script->ReadAudio(0, 1, buffer.data(), 3, &error), -1);
}

// A clip that records what it is asked, to check the clamping done for every clip.
class Recorder : public avs::Clip {
 public:
  // Sets up five frames and three mono 8-bit samples, so a sample is one byte and the bounds can
  // be followed by hand.
  Recorder() {
    vi_.width = 2;
    vi_.height = 2;
    vi_.pixel_type = avs::PixelType::kRGB32;
    vi_.SetFps(25, 1);
    vi_.num_frames = 5;
    vi_.audio_rate = 8000;
    vi_.channels = 1;
    vi_.sample_type = avs::SampleType::kInt8;
    vi_.num_audio_samples = 3;
  }
  const avs::VideoInfo& GetVideoInfo() const override { return vi_; }
  std::vector<int> frames;
  std::vector<std::pair<int64_t, int64_t>> audio;

 protected:
  // The public GetFrame and GetAudio of avs::Clip do the clamping and then call these two
  // overrides, so the recorded arguments are the ones left after it.
  avs::PVideoFrame Frame(int n) override {
    frames.push_back(n);
    return avs::VideoFrame::Create(vi_);
  }
  void Audio(void* buffer, int64_t start, int64_t count) override {
    audio.emplace_back(start, count);
    // The count can serve as a byte count only because a mono 8-bit sample takes one byte.
    std::memset(buffer, 0x7F, count);
  }

 private:
  avs::VideoInfo vi_;
};

TEST(ClipRequests, FramesAreClampedAndAudioOutsideIsZero) {
  Recorder clip;
  clip.GetFrame(-5);
  clip.GetFrame(2);
  clip.GetFrame(100);
  // Requests before the start become frame 0 and those past the end the last frame, 4; the one
  // inside the range arrives unchanged.
  EXPECT_EQ(clip.frames, (std::vector<int>{0, 2, 4}));

  std::vector<uint8_t> out(7, 0xCD);
  // Seven samples from -2 cover positions -2 to 4, of which 0 to 2 exist. That gives two zeros,
  // three recorded samples and two zeros.
  clip.GetAudio(out.data(), -2, 7);
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0x7F, 0x7F, 0x7F, 0, 0}));
  clip.GetAudio(out.data(), 10, 2);
  clip.GetAudio(out.data(), -9, 3);
  // The two reads lying wholly outside must not reach the clip at all, so the single entry is the
  // trimmed first request, start 0 and count 3.
  EXPECT_EQ(clip.audio, (std::vector<std::pair<int64_t, int64_t>>{{0, 3}}));
  EXPECT_EQ(out[0], 0);
}

}  // namespace
