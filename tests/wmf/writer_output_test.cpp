// Files written through the writer, read back by the output inspector.
#include <gtest/gtest.h>

#include <utility>

#include "tests/support/asf_inspector.h"
#include "tests/wmf/wmf_fixture.h"

namespace wmf_test {
namespace {

using test_support::InspectAsf;
using test_support::InspectedFile;

// Writer times count units of 100 ns, so one second is 10,000,000 of them. The bare literals in
// the tests follow from it: 400000 is one frame at 25 per second, and 5000000 is half a second of
// audio.
constexpr QWORD kSecond = 10000000;

// Feeds `seconds` of audio in half-second blocks and video frame by frame, in time order, as the
// engine does.
HRESULT WriteClip(WriterSession& session, int audioInput, int videoInput, double seconds,
                  const GUID& videoType = WMMEDIASUBTYPE_RGB24, int bitCount = 24, int width = 176,
                  int height = 144, double fps = 25) {
  const int rate = 44100;
  const int block = rate / 2;
  // Both counts are cut down to whole numbers: 0.5 s at 25 frames per second gives 12 frames, not
  // 12.5, and one audio block. A test that counts frames must truncate in the same way.
  const int frames = static_cast<int>(seconds * fps);
  const int blocks = static_cast<int>(seconds * 2);
  int frame = 0;
  int audioBlock = 0;
  while (frame < frames || audioBlock < blocks) {
    // Times are worked out from the index and not added up, so the rounding at rates such as 29.97
    // does not build up over a clip.
    const QWORD videoTime = static_cast<QWORD>(frame * kSecond / fps);
    const QWORD audioTime = static_cast<QWORD>(audioBlock) * kSecond / 2;
    // On equal times audio goes first, and once the video has run out or has no input, audio goes
    // on alone. At 25 frames per second block 0 goes out first, then frames 0 to 12 (up to
    // 4,800,000), then block 1 at 5,000,000, because frame 13 is due only at 5,200,000.
    const bool audioNext = audioInput >= 0 && audioBlock < blocks &&
                           (videoInput < 0 || frame >= frames || audioTime <= videoTime);
    HRESULT hr;
    if (audioNext) {
      hr = session.Write(audioInput, audioTime,
                         AudioSamples(WAVE_FORMAT_PCM, 16, rate, 2, audioBlock * block, block));
      ++audioBlock;
    } else if (videoInput >= 0 && frame < frames) {
      hr = session.Write(videoInput, videoTime,
                         VideoFrame(videoType, bitCount, width, height, frame));
      ++frame;
    } else {
      // A negative input index means that stream is absent, yet its counter still keeps the loop
      // condition true. Without this exit, a video-only clip would spin here after its last frame,
      // with audioBlock still at 0.
      break;
    }
    if (FAILED(hr))
      return hr;
  }
  // The writer is still open here. The caller ends it, and must do so before reading the file.
  return S_OK;
}

// A profile of 44.1 kHz stereo audio (stream 1) and `video` (stream 2), and a writer set up for
// it with 16-bit PCM and RGB24 176x144 inputs, writing to `path`.
HRESULT StartAudioAndVideo(WriterSession& session, AudioSpec audio, const VideoSpec& video,
                           const std::string& path) {
  ComPtr<IWMProfile> profile = EmptyProfile();
  // Codec 0 at a constant rate, 128 kbit/s. The search arguments have to agree with the vbr and
  // passes values in `audio`, since an index has a meaning only within the enumeration it was
  // found in.
  const int format = FindAudioFormat(0, false, 0, 44100, 2, 128000);
  // Checked before the cast below, which would turn -1 into the index 4294967295.
  if (format < 0)
    return E_FAIL;
  // `audio` is taken by value so that the format can be filled in here; the caller's other
  // choices, such as the language, pass through.
  audio.formatIndex = static_cast<DWORD>(format);
  HRESULT hr = AddAudioStream(profile.Get(), audio);
  if (SUCCEEDED(hr))
    hr = AddVideoStream(profile.Get(), video);
  // The input types are listed in stream order, audio then video. This is why callers write audio
  // to input 0 and video to input 1.
  if (SUCCEEDED(hr))
    hr = session.Setup(profile.Get(),
                       {AudioInputType(WAVE_FORMAT_PCM, 16, 44100, 2),
                        VideoInputType(WMMEDIASUBTYPE_RGB24, 24, 176, 144)},
                       path);
  // Success means that writing has already begun, so a caller goes straight on to its samples and
  // must not call BeginWriting again.
  return SUCCEEDED(hr) ? session.writer()->BeginWriting() : hr;
}

TEST(WriterOutput, AudioAndVideoFileReadsBack) {
  WriterSession session;
  const std::string path = TempPath("av.wmv");
  ASSERT_EQ(StartAudioAndVideo(session, AudioSpec{}, VideoSpec{}, path), S_OK);
  // Two seconds make 50 frames and four audio blocks, which the counts and durations below rely
  // on.
  ASSERT_EQ(WriteClip(session, 0, 1, 2.0), S_OK);
  // Part of the output may wait in buffers until the writer is ended, so the file is inspected
  // only after this call.
  ASSERT_EQ(session.writer()->EndWriting(), S_OK);

  InspectedFile file = InspectAsf(path);
  ASSERT_TRUE(file.opened) << file.error;
  EXPECT_EQ(file.formatName, "asf");
  ASSERT_EQ(file.streams.size(), 2u);
  const auto* v = file.Video();
  const auto* a = file.Audio();
  // Either lookup gives null when the file has no such stream, so the test stops here rather than
  // dereference it below.
  ASSERT_TRUE(v && a);
  // The first codec of the list, Windows Media Video 9, is the default.
  EXPECT_EQ(v->codecName, "wmv3");
  EXPECT_EQ(v->width, 176);
  EXPECT_EQ(v->height, 144);
  EXPECT_EQ(v->decodedFrames, 50);
  EXPECT_EQ(v->decodeErrors, 0);
  // One frame lasts 0.04 s, so 0.05 lets the duration be off by one frame but not by two.
  EXPECT_NEAR(v->Duration(), 2.0, 0.05);
  EXPECT_EQ(a->codecName, "wmav2");
  EXPECT_EQ(a->sampleRate, 44100);
  EXPECT_EQ(a->channels, 2);
  EXPECT_EQ(a->decodeErrors, 0);
  EXPECT_NEAR(a->Duration(), 2.0, 0.1);
  EXPECT_NEAR(file.duration, 2.0, 0.15);
  // Red above, blue below: V (red difference) high at the top, U (blue difference) at the bottom.
  EXPECT_GT(v->top.v, 170);
  // Grey lies at 128. With the BT.601 weights the fixture's red (220, 30, 30) has a V of about
  // 211, and its blue has a U of about 211. The limit of 170 is midway, which leaves room for the
  // moving bar, the noise and the coding loss.
  EXPECT_GT(v->bottom.u, 170);
}

// A frame every 4 or 10 s with audio: the video stream is not taken for ended between frames.
TEST(WriterOutput, SlowVideoWithAudioKeepsEveryFrame) {
  // The first pair gives 4 frames, 4 s apart, and the second 3 frames, 10 s apart. Between two
  // frames 8 or 20 audio blocks go in, so the audio runs far ahead of the last video sample.
  for (const auto& [fps, seconds] : {std::pair{0.25, 16.0}, std::pair{0.1, 30.0}}) {
    SCOPED_TRACE(fps);
    VideoSpec video;
    // The profile's rate and the rate given to WriteClip must be the same. Frames arriving faster
    // than the profile's rate would compete for one output slot and some would be dropped.
    video.fps = fps;
    WriterSession session;
    const std::string path = TempPath("slow.wmv");
    ASSERT_EQ(StartAudioAndVideo(session, AudioSpec{}, video, path), S_OK);
    ASSERT_EQ(WriteClip(session, 0, 1, seconds, WMMEDIASUBTYPE_RGB24, 24, 176, 144, fps), S_OK);
    ASSERT_EQ(session.writer()->EndWriting(), S_OK);
    InspectedFile file = InspectAsf(path);
    ASSERT_TRUE(file.opened) << file.error;
    const auto* v = file.Video();
    const auto* a = file.Audio();
    ASSERT_TRUE(v && a);
    // The same truncating expression as in WriteClip, so the two cannot disagree about the count.
    EXPECT_EQ(v->decodedFrames, static_cast<int>(seconds * fps));
    EXPECT_NEAR(a->Duration(), seconds, 0.1);
  }
}

// A video-only profile and a writer set up for it with one input type.
struct VideoOnly {
  // Each VideoOnly makes its own profile, so tests that loop over settings declare a new one per
  // round and do not add a second video stream to an old profile. Members are destroyed in reverse
  // order, so the session goes before the profile.
  ComPtr<IWMProfile> profile = EmptyProfile();
  WriterSession session;
  std::string path;

  // Adds the video stream, sets up the writer and begins writing, stopping at the first failure.
  // The stream is the profile's only one, so its samples go to input 0.
  HRESULT Start(const VideoSpec& spec, const std::vector<BYTE>& inputType,
                const std::string& name) {
    HRESULT hr = AddVideoStream(profile.Get(), spec);
    if (FAILED(hr))
      return hr;
    // Kept in the object because the test needs it again after EndWriting, to inspect the file.
    path = TempPath(name);
    hr = session.Setup(profile.Get(), {inputType}, path);
    return SUCCEEDED(hr) ? session.writer()->BeginWriting() : hr;
  }
};

// One uncompressed input layout. The size is that of the input picture and may differ from the
// profile's 176x144; bitCount is the average over the planes, such as 12 for 4:2:0.
struct VideoTypeCase {
  // Serves as both the test's name and the file's name, so it must be unique in the table and hold
  // only letters, digits and underscores, as GoogleTest demands of parameter names.
  const char* name;
  GUID subtype;
  int bitCount;
  int width;
  int height;
};

class VideoInputTypes : public ::testing::TestWithParam<VideoTypeCase> {};

TEST_P(VideoInputTypes, ConvertUprightWithTheirColours) {
  const VideoTypeCase& c = GetParam();
  VideoOnly v;
  ASSERT_EQ(v.Start(VideoSpec{}, VideoInputType(c.subtype, c.bitCount, c.width, c.height),
                    std::string(c.name) + ".wmv"),
            S_OK);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(
        v.session.Write(0, i * 400000ull, VideoFrame(c.subtype, c.bitCount, c.width, c.height, i)),
        S_OK);
  }
  ASSERT_EQ(v.session.writer()->EndWriting(), S_OK);
  InspectedFile file = InspectAsf(v.path);
  ASSERT_TRUE(file.opened) << file.error;
  const auto* s = file.Video();
  ASSERT_NE(s, nullptr);
  // The size comes from the profile, so it is 176x144 also for the inputs that are 175x143,
  // 175x144 or 170x144.
  EXPECT_EQ(s->width, 176);
  EXPECT_EQ(s->height, 144);
  EXPECT_EQ(s->decodedFrames, 5);
  EXPECT_EQ(s->decodeErrors, 0);
  // Red above and blue below: an upside-down picture or swapped chroma planes shows here.
  EXPECT_GT(s->top.v, 170) << c.name;
  // The low side matters as much as the high one. By the BT.601 weights red has a U near 100 and
  // blue a V near 114, so a swap of the two planes would break these limits too. Blue's V has the
  // smallest margin, about 14.
  EXPECT_LT(s->top.u, 128) << c.name;
  EXPECT_GT(s->bottom.u, 170) << c.name;
  EXPECT_LT(s->bottom.v, 128) << c.name;
}

// The odd widths are there for the row layout. A 175-pixel RGB24 row has 525 bytes and is padded
// to 528, a 4-bit row of 175 pixels ends in a half-used byte, and a 1-bit row of 170 pixels uses
// two bits of its 22nd byte. At 176 pixels these mistakes could go unseen.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, VideoInputTypes,
    ::testing::Values(VideoTypeCase{"RGB32", WMMEDIASUBTYPE_RGB32, 32, 176, 144},
                      VideoTypeCase{"RGB24", WMMEDIASUBTYPE_RGB24, 24, 176, 144},
                      VideoTypeCase{"RGB24_padded_rows", WMMEDIASUBTYPE_RGB24, 24, 175, 143},
                      VideoTypeCase{"RGB555", WMMEDIASUBTYPE_RGB555, 16, 176, 144},
                      VideoTypeCase{"RGB8", WMMEDIASUBTYPE_RGB8, 8, 176, 144},
                      VideoTypeCase{"RGB4", WMMEDIASUBTYPE_RGB4, 4, 175, 144},
                      VideoTypeCase{"RGB1", WMMEDIASUBTYPE_RGB1, 1, 170, 144},
                      VideoTypeCase{"I420", WMMEDIASUBTYPE_I420, 12, 176, 144},
                      VideoTypeCase{"IYUV", WMMEDIASUBTYPE_IYUV, 12, 176, 144},
                      VideoTypeCase{"YV12", WMMEDIASUBTYPE_YV12, 12, 176, 144},
                      VideoTypeCase{"YUY2", WMMEDIASUBTYPE_YUY2, 16, 176, 144},
                      VideoTypeCase{"UYVY", WMMEDIASUBTYPE_UYVY, 16, 176, 144},
                      VideoTypeCase{"YVYU", WMMEDIASUBTYPE_YVYU, 16, 176, 144},
                      VideoTypeCase{"YVU9", WMMEDIASUBTYPE_YVU9, 9, 176, 144},
                      VideoTypeCase{"YV16", WMMEDIASUBTYPE_YV16, 16, 176, 144},
                      VideoTypeCase{"YV24", WMMEDIASUBTYPE_YV24, 24, 176, 144},
                      VideoTypeCase{"Y41B", WMMEDIASUBTYPE_Y41B, 12, 176, 144}),
    [](const auto& info) { return std::string(info.param.name); });

// The planar types a script can make beyond 4:2:0, with every video codec: each decodes clean
// with its colours in place, and grey stays grey.
TEST(VideoInputTypes, PlanarTypesEncodeWithEveryCodec) {
  // Y800 carries brightness alone, so it is checked differently below. Its width of 174 is not a
  // multiple of four but is even, so a codec that takes even widths only keeps it as it is.
  const VideoTypeCase kTypes[] = {{"YV16", WMMEDIASUBTYPE_YV16, 16, 176, 144},
                                  {"YV24", WMMEDIASUBTYPE_YV24, 24, 176, 144},
                                  {"Y41B", WMMEDIASUBTYPE_Y41B, 12, 176, 144},
                                  {"Y800", WMMEDIASUBTYPE_Y800, 8, 174, 144}};
  for (DWORD codec = 0; codec < 5; ++codec) {
    for (const VideoTypeCase& c : kTypes) {
      // One test runs through the whole grid of types and codecs, so the name goes into each
      // message and file name to tell which pair failed.
      const std::string name = std::string(c.name) + "_codec" + std::to_string(codec);
      VideoSpec spec;
      spec.codecIndex = codec;
      // The stream gets the width of the input, so the picture is not scaled and the result shows
      // the conversion of the planes by itself.
      spec.width = c.width;
      VideoOnly v;
      ASSERT_EQ(
          v.Start(spec, VideoInputType(c.subtype, c.bitCount, c.width, c.height), name + ".wmv"),
          S_OK)
          << name;
      for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(v.session.Write(0, i * 400000ull,
                                  VideoFrame(c.subtype, c.bitCount, c.width, c.height, i)),
                  S_OK)
            << name;
      }
      ASSERT_EQ(v.session.writer()->EndWriting(), S_OK) << name;
      InspectedFile file = InspectAsf(v.path);
      ASSERT_TRUE(file.opened) << file.error;
      const auto* s = file.Video();
      ASSERT_NE(s, nullptr) << name;
      EXPECT_EQ(s->decodedFrames, 5) << name;
      EXPECT_EQ(s->decodeErrors, 0) << name;
      if (c.subtype == WMMEDIASUBTYPE_Y800) {
        // A source without colour must decode with both chroma planes at the neutral 128. The 6
        // allows for coding loss, while misplaced or unset planes would land far from it.
        EXPECT_NEAR(s->top.u, 128, 6) << name;
        EXPECT_NEAR(s->bottom.v, 128, 6) << name;
        // The BT.601 weights of red (0.299) and blue (0.114) put the halves (220 - 30) * 0.185,
        // about 35 levels, apart at full range and about 30 at video range, so 20 still tells them
        // apart.
        EXPECT_GT(s->top.y, s->bottom.y + 20) << name;  // red is lighter than blue
      } else {
        EXPECT_GT(s->top.v, 170) << name;
        EXPECT_GT(s->bottom.u, 170) << name;
      }
    }
  }
}

struct AudioTypeCase {
  const char* name;
  WORD tag;
  int bits;
  int rate;
  int channels;
};

class AudioInputTypes : public ::testing::TestWithParam<AudioTypeCase> {};

TEST_P(AudioInputTypes, ResampleIntoTheStreamFormat) {
  const AudioTypeCase& c = GetParam();
  ComPtr<IWMProfile> profile = EmptyProfile();
  AudioSpec audio;
  audio.formatIndex = FindAudioFormat(0, false, 0, 44100, 2, 128000);
  ASSERT_EQ(AddAudioStream(profile.Get(), audio), S_OK);
  WriterSession session;
  const std::string path = TempPath(std::string(c.name) + ".wma");
  ASSERT_EQ(session.Setup(profile.Get(), {AudioInputType(c.tag, c.bits, c.rate, c.channels)}, path),
            S_OK);
  ASSERT_EQ(session.writer()->BeginWriting(), S_OK);
  // Three blocks of half a second, counted in the input's own rate. At 22050 Hz they start at
  // samples 0, 11025 and 22050, so the tone runs on without a break.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(
        session.Write(0, i * 5000000ull,
                      AudioSamples(c.tag, c.bits, c.rate, c.channels, i * c.rate / 2, c.rate / 2)),
        S_OK);
  }
  ASSERT_EQ(session.writer()->EndWriting(), S_OK);
  InspectedFile file = InspectAsf(path);
  ASSERT_TRUE(file.opened) << file.error;
  ASSERT_EQ(file.streams.size(), 1u);
  const auto* a = file.Audio();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->sampleRate, 44100);
  EXPECT_EQ(a->channels, 2);
  EXPECT_EQ(a->decodeErrors, 0);
  EXPECT_GT(a->decodedFrames, 0);
  // The duration shows whether the rate was converted. The 33075 samples of the 22050 Hz case
  // would last just 0.75 s if they were taken as 44.1 kHz, and the 72000 of a 48 kHz case about
  // 1.63 s.
  EXPECT_NEAR(a->Duration(), 1.5, 0.1);
}

// PCM16_stereo_44k already has the stream's rate and channels and serves as the plain case. The
// others add a change of rate, sample width, channel count or format tag, down to six float
// channels folded into two.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, AudioInputTypes,
    ::testing::Values(AudioTypeCase{"PCM8_mono_22k", WAVE_FORMAT_PCM, 8, 22050, 1},
                      AudioTypeCase{"PCM16_stereo_44k", WAVE_FORMAT_PCM, 16, 44100, 2},
                      AudioTypeCase{"PCM16_mono_48k", WAVE_FORMAT_PCM, 16, 48000, 1},
                      AudioTypeCase{"PCM24_stereo_48k", WAVE_FORMAT_PCM, 24, 48000, 2},
                      AudioTypeCase{"PCM32_stereo_32k", WAVE_FORMAT_PCM, 32, 32000, 2},
                      AudioTypeCase{"Float_6ch_44k", WAVE_FORMAT_IEEE_FLOAT, 32, 44100, 6},
                      AudioTypeCase{"Extensible_PCM16_stereo", WAVE_FORMAT_EXTENSIBLE, 16, 44100,
                                    2}),
    [](const auto& info) { return std::string(info.param.name); });

// Ties a position in the codec list to the decoder that reads its output and the code stored in
// the file. The decoder's name also names the test and the file, so it must not repeat.
struct VideoCodecCase {
  DWORD index;
  const char* decoder;
  uint32_t fourcc;
};

class VideoCodecs : public ::testing::TestWithParam<VideoCodecCase> {};

TEST_P(VideoCodecs, WriteTheirFourCC) {
  const VideoCodecCase& c = GetParam();
  VideoSpec spec;
  spec.codecIndex = c.index;
  VideoOnly v;
  ASSERT_EQ(v.Start(spec, VideoInputType(WMMEDIASUBTYPE_I420, 12, 176, 144),
                    std::string(c.decoder) + ".wmv"),
            S_OK);
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(v.session.Write(0, i * 400000ull, VideoFrame(WMMEDIASUBTYPE_I420, 12, 176, 144, i)),
              S_OK);
  ASSERT_EQ(v.session.writer()->EndWriting(), S_OK);
  InspectedFile file = InspectAsf(v.path);
  ASSERT_TRUE(file.opened) << file.error;
  const auto* s = file.Video();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->codecName, c.decoder);
  // The tag is compared as well as the decoder, since a reader may map several tags to one
  // decoder.
  EXPECT_EQ(s->codecTag, c.fourcc);
  EXPECT_EQ(s->decodedFrames, 10);
  EXPECT_EQ(s->decodeErrors, 0);
  EXPECT_NEAR(s->frameRate, 25, 0.5);
}

// The indices follow the order of the codec list. A change of that order also affects the tests
// that set codecIndex to 1 or 2 by number.
INSTANTIATE_TEST_SUITE_P(
    Table, VideoCodecs,
    ::testing::Values(VideoCodecCase{0, "wmv3", MakeFourCC('W', 'M', 'V', '3')},
                      VideoCodecCase{1, "vc1", MakeFourCC('W', 'V', 'C', '1')},
                      VideoCodecCase{2, "wmv2", MakeFourCC('W', 'M', 'V', '2')},
                      VideoCodecCase{3, "wmv1", MakeFourCC('W', 'M', 'V', '1')},
                      VideoCodecCase{4, "msmpeg4v3", MakeFourCC('M', 'P', '4', '3')},
                      VideoCodecCase{5, "msmpeg4v2", MakeFourCC('M', 'P', '4', '2')}),
    [](const auto& info) { return std::string(info.param.decoder); });

// A Windows Media Video 9 Advanced Profile file plays in the other readers there are: FFmpeg
// without a single complaint, GStreamer's VC-1 decoder, and MediaInfo, with every frame.
TEST(WriterOutput, AdvancedProfileFileReadsEverywhere) {
  // At 25 frames per second this is 1.2 s, just long enough for a second key frame at the
  // one-second spacing set below.
  constexpr int kFrames = 30;
  VideoSpec spec;
  spec.codecIndex = 1;  // Windows Media Video 9 Advanced Profile
  spec.keyFrameSeconds = 1;
  VideoOnly v;
  ASSERT_EQ(v.Start(spec, VideoInputType(WMMEDIASUBTYPE_I420, 12, 176, 144), "wvc1.wmv"), S_OK);
  for (int i = 0; i < kFrames; ++i)
    ASSERT_EQ(v.session.Write(0, i * 400000ull, VideoFrame(WMMEDIASUBTYPE_I420, 12, 176, 144, i)),
              S_OK);
  ASSERT_EQ(v.session.writer()->EndWriting(), S_OK);
  InspectedFile file = InspectAsf(v.path);
  ASSERT_TRUE(file.opened) << file.error;
  const auto* s = file.Video();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->codecName, "vc1");
  EXPECT_EQ(s->decodedFrames, kFrames);
  EXPECT_EQ(s->decodeErrors, 0);
  EXPECT_NEAR(s->Duration(), kFrames / 25.0, 0.05);
  ASSERT_GE(s->keyFrameTimes.size(), 2u);
  EXPECT_NEAR(s->keyFrameTimes[0], s->startTime, 0.001);
  // The spacing is an upper limit: the encoder may place a key frame sooner, but not later. The
  // extra 0.001 s covers times rounded to the millisecond.
  for (size_t i = 1; i < s->keyFrameTimes.size(); ++i)
    EXPECT_LE(s->keyFrameTimes[i] - s->keyFrameTimes[i - 1], 1.0 + 0.001);

  // The path goes through a shell, and the quotes keep one with spaces together as a single
  // argument.
  const std::string quoted = "'" + v.path + "'";
  // Starts at a value other than 0, so that a status left unset cannot pass for success.
  int status = -1;
  // FFmpeg reports on standard error, while CommandOutput collects standard output, so 2>&1 is
  // what makes the complaints visible. With -xerror an error also ends the run with a failing
  // status, and the null output decodes without writing a file.
  const std::string complaints =
      CommandOutput("ffmpeg -nostdin -v error -xerror -i " + quoted + " -f null - 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(complaints, "");
  // With silent=false the sink reports each buffer it gets in a "chain" message, which -v prints.
  // The number of matching lines is then the number of decoded frames, 30.
  EXPECT_EQ(CommandOutput("gst-launch-1.0 -v filesrc location=" + quoted +
                          " ! asfdemux ! avdec_vc1 ! fakesink silent=false 2>&1 | grep -c "
                          "'last-message = chain'"),
            std::to_string(kFrames));
  EXPECT_EQ(CommandOutput("mediainfo --Inform='Video;%Format%|%Format_Profile%|%CodecID%' " +
                          quoted + " 2>/dev/null"),
            "VC-1|Advanced@L0|WVC1");
}

// A codec with the format to look for. The rate, channels and bitrate are search keys for
// FindAudioFormat; the rate and channels are also what the decoded stream must show.
struct AudioCodecCase {
  const char* name;
  DWORD index;
  bool vbr;
  DWORD rate;
  WORD channels;
  DWORD bitrate;
  const char* decoder;
};

class AudioCodecs : public ::testing::TestWithParam<AudioCodecCase> {};

TEST_P(AudioCodecs, WriteAudioOnlyFiles) {
  const AudioCodecCase& c = GetParam();
  ComPtr<IWMProfile> profile = EmptyProfile();
  AudioSpec audio;
  audio.codecIndex = c.index;
  audio.vbr = c.vbr;
  // VBR formats are looked up as one-pass ones. The same value goes into the search and the
  // profile, so that the index found in one enumeration is not used in another.
  audio.passes = c.vbr ? 1 : 0;
  const int format = FindAudioFormat(c.index, c.vbr, audio.passes, c.rate, c.channels, c.bitrate);
  ASSERT_GE(format, 0);
  audio.formatIndex = static_cast<DWORD>(format);
  ASSERT_EQ(AddAudioStream(profile.Get(), audio), S_OK);
  WriterSession session;
  const std::string path = TempPath(std::string(c.name) + ".wma");
  // The input is 44.1 kHz stereo whatever the stream's format, so the 22 kHz mono case is also
  // converted on the way.
  ASSERT_EQ(session.Setup(profile.Get(), {AudioInputType(WAVE_FORMAT_PCM, 16, 44100, 2)}, path),
            S_OK);
  ASSERT_EQ(session.writer()->BeginWriting(), S_OK);
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(session.Write(0, i * 5000000ull,
                            AudioSamples(WAVE_FORMAT_PCM, 16, 44100, 2, i * 22050, 22050)),
              S_OK);
  ASSERT_EQ(session.writer()->EndWriting(), S_OK);
  InspectedFile file = InspectAsf(path);
  ASSERT_TRUE(file.opened) << file.error;
  const auto* a = file.Audio();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->codecName, c.decoder);
  EXPECT_EQ(a->sampleRate, static_cast<int>(c.rate));
  EXPECT_EQ(a->channels, c.channels);
  EXPECT_EQ(a->decodeErrors, 0);
  // Four blocks of half a second make the 2 s. The margin is wide because audio codecs work in
  // whole frames and may add samples at the ends.
  EXPECT_NEAR(a->Duration(), 2.0, 0.15);
  EXPECT_EQ(file.Video(), nullptr);
  // The header states the rate the stream has, also for VBR.
  EXPECT_NEAR(a->headerBitRate, a->MeasuredBitRate(), a->MeasuredBitRate() * 0.2);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AudioCodecs,
    ::testing::Values(AudioCodecCase{"wmav2_64k", 0, false, 44100, 2, 64000, "wmav2"},
                      AudioCodecCase{"wmav2_22k_mono", 0, false, 22050, 1, 32000, "wmav2"},
                      AudioCodecCase{"wmav1_128k", 1, false, 44100, 2, 128000, "wmav1"},
                      AudioCodecCase{"mp3_cbr_128k", 2, false, 44100, 2, 128000, "mp3"},
                      AudioCodecCase{"mp3_vbr_v2", 2, true, 44100, 2, 192000, "mp3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriterOutput, EndedAfterAFewSamplesOrNoneTheFileDecodes) {
  // With 0 the writer is ended straight after it began; with 3 the video gets a few frames. The
  // audio gets no sample in either round, yet both streams must still be listed in the file.
  for (int samples : {0, 3}) {
    ComPtr<IWMProfile> profile = EmptyProfile();
    AudioSpec audio;
    audio.formatIndex = FindAudioFormat(0, false, 0, 44100, 2, 128000);
    ASSERT_EQ(AddAudioStream(profile.Get(), audio), S_OK);
    ASSERT_EQ(AddVideoStream(profile.Get(), VideoSpec{}), S_OK);
    WriterSession session;
    const std::string path = TempPath(std::to_string(samples) + ".wmv");
    ASSERT_EQ(session.Setup(profile.Get(),
                            {AudioInputType(WAVE_FORMAT_PCM, 16, 44100, 2),
                             VideoInputType(WMMEDIASUBTYPE_RGB24, 24, 176, 144)},
                            path),
              S_OK);
    ASSERT_EQ(session.writer()->BeginWriting(), S_OK);
    for (int i = 0; i < samples; ++i)
      ASSERT_EQ(session.Write(1, i * 400000ull, VideoFrame(WMMEDIASUBTYPE_RGB24, 24, 176, 144, i)),
                S_OK);
    ASSERT_EQ(session.writer()->EndWriting(), S_OK);
    InspectedFile file = InspectAsf(path);
    ASSERT_TRUE(file.opened) << file.error;
    EXPECT_EQ(file.streams.size(), 2u);
    ASSERT_NE(file.Video(), nullptr);
    EXPECT_EQ(file.Video()->decodedFrames, samples);
    EXPECT_EQ(file.Video()->decodeErrors, 0);
  }
}

// The odd frames come 1000 units early: frame 1 at 199000 lies just below the middle, 200000,
// between slots 0 and 400000, so it falls to slot 0, which frame 0 already holds. The first second
// therefore keeps 25 of its 50 frames.
TEST(WriterOutput, VideoIsRetimedToTheProfileRateWithoutInventedFrames) {
  VideoOnly v;
  ASSERT_EQ(v.Start(VideoSpec{}, VideoInputType(WMMEDIASUBTYPE_I420, 12, 176, 144), "50to25.wmv"),
            S_OK);
  // 50 frames per second in, 25 out: every other frame falls into a filled slot (just before
  // the middle between two output frames, so that it is the slot before).
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(v.session.Write(0, i * 200000ull - (i % 2) * 1000,
                              VideoFrame(WMMEDIASUBTYPE_I420, 12, 176, 144, i)),
              S_OK);
  // A gap of half a second: nothing is invented for it.
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(v.session.Write(0, 15000000ull + i * 400000ull,
                              VideoFrame(WMMEDIASUBTYPE_I420, 12, 176, 144, i)),
              S_OK);
  ASSERT_EQ(v.session.writer()->EndWriting(), S_OK);
  InspectedFile file = InspectAsf(v.path);
  ASSERT_TRUE(file.opened);
  const auto* s = file.Video();
  ASSERT_NE(s, nullptr);
  // 25 frames from the first second and 5 from after the gap. Filling the gap with repeated frames
  // would raise the count.
  EXPECT_EQ(s->decodedFrames, 30);
  // 1.68 s is the length of 42 frames of 40 ms, although the file holds 30, so the gap is kept in
  // the time stamps.
  EXPECT_NEAR(s->endTime - s->startTime, 1.68, 0.01);
}

TEST(WriterOutput, FrameRatesOfTheProfile) {
  for (double fps : {29.97, 23.976, 15.0, 50.0}) {
    SCOPED_TRACE(fps);
    VideoSpec spec;
    spec.fps = fps;
    VideoOnly v;
    ASSERT_EQ(v.Start(spec, VideoInputType(WMMEDIASUBTYPE_I420, 12, 176, 144), "rate.wmv"), S_OK);
    const int frames = static_cast<int>(fps);  // one second
    for (int i = 0; i < frames; ++i)
      ASSERT_EQ(v.session.Write(0, static_cast<QWORD>(i * 1e7 / fps),
                                VideoFrame(WMMEDIASUBTYPE_I420, 12, 176, 144, i)),
                S_OK);
    ASSERT_EQ(v.session.writer()->EndWriting(), S_OK);
    InspectedFile file = InspectAsf(v.path);
    const auto* s = file.Video();
    ASSERT_NE(s, nullptr);
    // The rate is cut to a whole number of frames, 29 for 29.97 and 23 for 23.976, so the clip is
    // slightly shorter than a second: 29 / 29.97 is about 0.968 s.
    EXPECT_EQ(s->decodedFrames, frames);
    // The margin has to stay below 0.024, the distance from 23.976 to 24, or a rate rounded to a
    // whole number would pass.
    EXPECT_NEAR(s->frameRate, fps, 0.01);
    EXPECT_NEAR(s->Duration(), frames / fps, 0.002);
  }
}

TEST(WriterOutput, KeyFramesAtTheProfileSpacing) {
  VideoSpec spec;
  spec.keyFrameSeconds = 1;
  VideoOnly v;
  ASSERT_EQ(v.Start(spec, VideoInputType(WMMEDIASUBTYPE_I420, 12, 176, 144), "keys.wmv"), S_OK);
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(v.session.Write(0, i * 400000ull, VideoFrame(WMMEDIASUBTYPE_I420, 12, 176, 144, i)),
              S_OK);
  ASSERT_EQ(v.session.writer()->EndWriting(), S_OK);
  InspectedFile file = InspectAsf(v.path);
  const auto* s = file.Video();
  ASSERT_NE(s, nullptr);
  // 100 frames cover 4 s, the last one starting at 3.96 s. Key frames at most a second apart then
  // fall at about 0, 1, 2 and 3 s at the latest, hence four or more.
  ASSERT_GE(s->keyFrameTimes.size(), 4u);
  EXPECT_NEAR(s->keyFrameTimes[0], s->startTime, 0.001);
  for (size_t i = 1; i < s->keyFrameTimes.size(); ++i)
    EXPECT_LE(s->keyFrameTimes[i] - s->keyFrameTimes[i - 1], 1.0 + 0.001);
}

TEST(WriterOutput, OddWidthIsAdjustedForWmv) {
  VideoSpec spec;
  spec.codecIndex = 2;  // Windows Media Video 8 takes even widths only
  spec.width = 175;
  spec.height = 143;
  VideoOnly v;
  ASSERT_EQ(v.Start(spec, VideoInputType(WMMEDIASUBTYPE_RGB24, 24, 176, 144), "odd.wmv"), S_OK);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(v.session.Write(0, i * 400000ull, VideoFrame(WMMEDIASUBTYPE_RGB24, 24, 176, 144, i)),
              S_OK);
  ASSERT_EQ(v.session.writer()->EndWriting(), S_OK);
  InspectedFile file = InspectAsf(v.path);
  const auto* s = file.Video();
  ASSERT_NE(s, nullptr);
  // The odd width goes down to the next even number, while the odd height stays. The 176x144 input
  // is fitted to the adjusted size.
  EXPECT_EQ(s->width, 174);
  EXPECT_EQ(s->height, 143);
  EXPECT_EQ(s->decodedFrames, 3);
}

// The languages given to the two streams and what must be read back in two ways, where an empty
// string stands for none. The three-letter codes alone would not do: zh-TW and zh-CN both read as
// "chi", and only the tags show them apart. The tags also show the normal form, as "zh_tw" comes
// back as "zh-TW".
struct LanguageCase {
  const char16_t* audio;
  const char16_t* video;
  const char* audioRead;  // the demuxer names languages by their three-letter codes
  const char* videoRead;
  const char* audioTag;  // as the file's language list holds it
  const char* videoTag;
};

class Languages : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(Languages, LandOnTheirOwnStreamOnly) {
  const LanguageCase& c = GetParam();
  AudioSpec audio;
  audio.language = c.audio;
  VideoSpec video;
  video.language = c.video;
  WriterSession session;
  const std::string path = TempPath("lang.wmv");
  ASSERT_EQ(StartAudioAndVideo(session, audio, video, path), S_OK);
  // Half a second is enough, 12 frames and one audio block, since the languages are stated in the
  // header.
  ASSERT_EQ(WriteClip(session, 0, 1, 0.5), S_OK);
  ASSERT_EQ(session.writer()->EndWriting(), S_OK);
  InspectedFile file = InspectAsf(path);
  ASSERT_TRUE(file.Audio() && file.Video());
  EXPECT_EQ(file.Audio()->language, c.audioRead);
  EXPECT_EQ(file.Video()->language, c.videoRead);
  ASSERT_TRUE(file.header.read) << file.header.error;
  // The argument chooses the kind of stream: false for the audio, true for the video.
  ASSERT_TRUE(file.header.Stream(false) && file.header.Stream(true));
  EXPECT_EQ(file.header.Stream(false)->language, c.audioTag);
  EXPECT_EQ(file.header.Stream(true)->language, c.videoTag);
}

// An unknown code must not borrow the other stream's language; tags are kept whole, so that
// Traditional and Simplified Chinese stay two languages.
INSTANTIATE_TEST_SUITE_P(
    Tags, Languages,
    ::testing::Values(LanguageCase{u"en-us", u"", "eng", "", "en-US", ""},
                      LanguageCase{u"", u"DE-de", "", "ger", "", "de-DE"},
                      LanguageCase{u"xx-yy", u"fr-fr", "", "fre", "", "fr-FR"},
                      LanguageCase{u"ja", u"eng", "jpn", "", "ja", ""},
                      LanguageCase{u"fr-CA", u"zh-TW", "fre", "chi", "fr-CA", "zh-TW"},
                      LanguageCase{u"zh_tw", u"ZH-cn", "chi", "chi", "zh-TW", "zh-CN"},
                      LanguageCase{u"sr-Latn-RS", u"", "srp", "", "sr-latn-RS", ""}));

}  // namespace
}  // namespace wmf_test
