// The FFmpeg-based sources over files written by FFmpeg's own encoders and muxers: frame counts,
// rates, sample counts, and pixels and samples exactly as a plain FFmpeg decode gives them, read
// in order and out of order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>

#include "platform/avisynth/error.h"
#include "tests/avisynth_filters/script_eval.h"
#include "tests/support/avi_fixture_writer.h"
#include "tests/support/media_fixture.h"

namespace avs_filters_test {
namespace {

using vantrel_test::DecodedMedia;
using vantrel_test::MediaSpec;

// One row of the file table: how to write the file, which script opens it and what the clip must
// report. Rows that share a file name must share its spec too, because the decoded reference is
// cached by name.
struct SourceCase {
  const char* name;
  const char* file;
  MediaSpec spec;
  const char* script;  // %s is the file name, relative to the script's folder
  uint32_t fps_num;
  uint32_t fps_den;
  avs::PixelType pixel_type = avs::PixelType::kYV12;
};

// 40 frames at 25 fps last 1.6 s, as do 76800 samples at 48000 Hz, so picture and sound end
// together.
MediaSpec AviMpeg4() {
  MediaSpec s;
  s.format = "avi";
  s.video_codec = AV_CODEC_ID_MPEG4;
  s.frames = 40;
  s.b_frames = 2;
  s.audio_codec = AV_CODEC_ID_PCM_S16LE;
  s.samples = 76800;
  return s;
}

// FFV1 and FLAC are both lossless. At 30000/1001 fps the 30 frames last 1.001 s against 1 s of
// sound, so the two lengths differ slightly.
MediaSpec MkvFfv1() {
  MediaSpec s;
  s.format = "matroska";
  s.video_codec = AV_CODEC_ID_FFV1;
  s.width = 50;
  s.height = 36;
  s.frames = 30;
  s.fps = {30000, 1001};
  s.audio_codec = AV_CODEC_ID_FLAC;
  s.sample_rate = 44100;
  s.channels = 1;
  s.samples = 44100;
  return s;
}

// Two seconds of each: 48 frames at 24 fps and 96000 samples at 48000 Hz. A key frame interval of
// 6 gives seeks many places to land.
MediaSpec Mp4Aac() {
  MediaSpec s;
  s.format = "mp4";
  s.video_codec = AV_CODEC_ID_MPEG4;
  s.frames = 48;
  s.fps = {24, 1};
  s.gop = 6;
  s.audio_codec = AV_CODEC_ID_AAC;
  s.sample_rate = 48000;
  s.samples = 96000;
  return s;
}

// The video codec keeps its default, AV_CODEC_ID_NONE, which the tests below read as audio only.
MediaSpec Wav() {
  MediaSpec s;
  s.format = "wav";
  s.audio_codec = AV_CODEC_ID_PCM_S16LE;
  s.sample_rate = 22050;
  s.channels = 1;
  s.samples = 10000;
  return s;
}

// Long enough that far frames are reached by seeking, with frames reordered by B-frames.
MediaSpec Long(const char* format, AVCodecID codec, int gop) {
  MediaSpec s;
  s.format = format;
  s.video_codec = codec;
  s.width = 32;
  s.height = 32;
  s.frames = 160;
  s.gop = gop;
  s.b_frames = 2;
  return s;
}

// Key frames that B-frames shown before them depend on: a seek to one of them must not give
// those B-frames.
MediaSpec OpenGop() {
  MediaSpec s = Long("matroska", AV_CODEC_ID_H264, 24);
  s.b_frames = 3;
  s.encoder_options = "x264-params=open-gop=1:keyint=20:scenecut=0";
  return s;
}

// Uncompressed video keeps its layout; an odd width tests the row lengths.
MediaSpec AviRaw(AVPixelFormat format, int width) {
  MediaSpec s;
  s.format = "avi";
  s.video_codec = AV_CODEC_ID_RAWVIDEO;
  s.pixel_format = format;
  // At 35 pixels a BGR24 row is 105 bytes, which an AVI pads to 108; a reader that ignored the
  // padding would slant the picture. The YUY2 and I420 cases use 36, since their chroma is shared
  // by pairs of pixels.
  s.width = width;
  s.height = 20;
  s.frames = 6;
  return s;
}

// a.avi and c.mp4 appear twice so that different source functions are held to the same reference
// decode. Rows that name no pixel type expect YV12.
const SourceCase kCases[] = {
    {"AviMpeg4BFrames", "a.avi", AviMpeg4(), "AVISource(\"%s\")", 25, 1},
    {"MkvFfv1Flac", "b.mkv", MkvFfv1(), "FFmpegSource2(\"%s\", atrack=-1)", 30000, 1001},
    {"Mp4Aac", "c.mp4", Mp4Aac(), "FFVideoSource(\"%s\").AudioDub(FFAudioSource(\"%s\"))", 24, 1},
    {"LWLibav", "c.mp4", Mp4Aac(),
     "AudioDub(LWLibavVideoSource(\"%s\"), LWLibavAudioSource(\"%s\"))", 24, 1},
    {"DirectShow", "a.avi", AviMpeg4(), "DirectShowSource(\"%s\")", 25, 1},
    {"Wav", "d.wav", Wav(), "WAVSource(\"%s\")", 0, 0},
    {"LongAviMpeg4", "e.avi", Long("avi", AV_CODEC_ID_MPEG4, 12), "AVISource(\"%s\")", 25, 1},
    {"LongMkvH264", "f.mkv", Long("matroska", AV_CODEC_ID_H264, 24), "FFVideoSource(\"%s\")", 25,
     1},
    {"LongMkvH264OpenGop", "j.mkv", OpenGop(), "FFVideoSource(\"%s\")", 25, 1},
    {"LongMkvMpeg2", "k.mkv", Long("matroska", AV_CODEC_ID_MPEG2VIDEO, 12), "FFVideoSource(\"%s\")",
     25, 1},
    {"AviRawBgr24", "g.avi", AviRaw(AV_PIX_FMT_BGR24, 35), "AVISource(\"%s\")", 25, 1,
     avs::PixelType::kRGB24},
    {"AviRawBgra", "h.avi", AviRaw(AV_PIX_FMT_BGRA, 35), "AVISource(\"%s\")", 25, 1,
     avs::PixelType::kRGB32},
    {"AviRawYuy2", "i.avi", AviRaw(AV_PIX_FMT_YUYV422, 36), "AVISource(\"%s\")", 25, 1,
     avs::PixelType::kYUY2},
    {"AviRawI420", "l.avi", AviRaw(AV_PIX_FMT_YUV420P, 36), "AVISource(\"%s\")", 25, 1,
     avs::PixelType::kYV12},
    {"AviRawY800", "m.avi", AviRaw(AV_PIX_FMT_GRAY8, 35), "AVISource(\"%s\")", 25, 1,
     avs::PixelType::kY8},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures, in
// place of the raw bytes of the struct.
void PrintTo(const SourceCase& c, std::ostream* os) {
  *os << c.name;
}

// Float audio from a lossy decoder is compared within a tolerance: decoders such as AAC keep
// state (a noise generator) that a seek resets, so samples after a seek differ in the last bits.
bool SameSamples(const uint8_t* a, const uint8_t* b, int64_t bytes, bool is_float) {
  if (!is_float)
    return std::memcmp(a, b, bytes) == 0;
  // The byte buffers need not be aligned for float, hence memcpy. The tolerance is absolute: 0.5
  // against 0.50005 passes, 0.5 against 0.501 does not.
  for (int64_t i = 0; i < bytes / 4; ++i) {
    float x;
    float y;
    std::memcpy(&x, a + 4 * i, 4);
    std::memcpy(&y, b + 4 * i, 4);
    if (std::fabs(x - y) > 1e-4f)
      return false;
  }
  return true;
}

std::string Substitute(std::string script, const std::string& file) {
  // Each pass replaces the first %s left, so a script may name the file twice, as the AudioDub
  // rows do. The file name must not contain %s itself, or the loop would never end.
  for (size_t at; (at = script.find("%s")) != std::string::npos;)
    script.replace(at, 2, file);
  return script;
}

// Runs the three tests below once per row of kCases. Fixture supplies FFmpeg's own decode as the
// reference and Open the clip under test, both from the same file.
class SourceTest : public ::testing::TestWithParam<SourceCase> {
 protected:
  static std::string Dir() { return TestDir("sources"); }

  // Each fixture file is written and decoded once for the whole suite.
  static const DecodedMedia& Fixture(const SourceCase& c) {
    // Keyed by file name alone. std::map keeps its nodes in place, so a returned reference stays
    // valid when later files are added.
    static std::map<std::string, DecodedMedia> decoded;
    auto it = decoded.find(c.file);
    if (it == decoded.end()) {
      vantrel_test::WriteMedia(Dir() + c.file, c.spec);
      it = decoded.emplace(c.file, vantrel_test::DecodeMedia(Dir() + c.file)).first;
    }
    return it->second;
  }

  Evaluated Open(const SourceCase& c) {
    // Called for its side effect: the file must be on disk before the script opens it.
    Fixture(c);
    return Eval(Substitute(c.script, c.file), Dir());
  }
};

TEST_P(SourceTest, PropertiesMatchFfmpeg) {
  const SourceCase& c = GetParam();
  const DecodedMedia& ref = Fixture(c);
  Evaluated e = Open(c);
  const avs::VideoInfo& vi = e.vi();
  if (c.spec.video_codec != AV_CODEC_ID_NONE) {
    EXPECT_EQ(vi.width, c.spec.width);
    EXPECT_EQ(vi.height, c.spec.height);
    EXPECT_EQ(vi.pixel_type, c.pixel_type);
    // The count must agree with both FFmpeg's decode and the number written; the first check alone
    // would pass if both readers lost the same frame.
    EXPECT_EQ(vi.num_frames, static_cast<int>(ref.frames.size()));
    EXPECT_EQ(vi.num_frames, c.spec.frames);
    EXPECT_EQ(vi.fps_numerator, c.fps_num);
    EXPECT_EQ(vi.fps_denominator, c.fps_den);
  } else {
    EXPECT_FALSE(vi.HasVideo());
  }
  if (c.spec.audio_codec == AV_CODEC_ID_NONE) {
    EXPECT_FALSE(vi.HasAudio());
    return;
  }
  ASSERT_TRUE(vi.HasAudio());
  EXPECT_EQ(vi.audio_rate, c.spec.sample_rate);
  EXPECT_EQ(vi.channels, c.spec.channels);
  // Compared with the decode, not with the spec: AAC codes blocks of 1024 samples, and 96000
  // samples are 93.75 blocks, so the file can hold another count than was asked for.
  EXPECT_EQ(vi.num_audio_samples, ref.samples);
}

// Reads all frames three times from one clip, in order, shuffled and backwards, so the decoder
// position left by one read is the starting point for the next.
TEST_P(SourceTest, FramesMatchFfmpegInAnyOrder) {
  const SourceCase& c = GetParam();
  if (c.spec.video_codec == AV_CODEC_ID_NONE)
    GTEST_SKIP() << "audio only";
  const DecodedMedia& ref = Fixture(c);
  Evaluated e = Open(c);
  const int n = e.vi().num_frames;
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i)
    order[i] = i;
  std::vector<int> shuffled = order;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  std::vector<int> backwards(order.rbegin(), order.rend());
  for (const auto* sequence : {&order, &shuffled, &backwards}) {
    for (int i : *sequence) {
      ASSERT_EQ(FrameBytes(*e.clip, i), ref.frames[i]) << "frame " << i;
    }
  }
}

TEST_P(SourceTest, SamplesMatchFfmpegInAnyOrder) {
  const SourceCase& c = GetParam();
  if (c.spec.audio_codec == AV_CODEC_ID_NONE)
    GTEST_SKIP() << "video only";
  const DecodedMedia& ref = Fixture(c);
  Evaluated e = Open(c);
  const avs::VideoInfo& vi = e.vi();
  const int bytes = vi.BytesPerAudioSample();
  ASSERT_EQ(bytes * ref.samples, static_cast<int64_t>(ref.audio.size()));
  std::vector<uint8_t> all(ref.audio.size());
  // The first read runs from the start without a seek, so even float samples must match bit for
  // bit; the tolerance applies to the random ranges below.
  e.clip->GetAudio(all.data(), 0, vi.num_audio_samples);
  EXPECT_TRUE(all == ref.audio);
  std::mt19937 random(3);
  for (int i = 0; i < 40; ++i) {
    int64_t start = std::uniform_int_distribution<int64_t>(0, vi.num_audio_samples - 1)(random);
    int64_t count = std::uniform_int_distribution<int64_t>(1, 3000)(random);
    // Filled with 0xAB so that bytes GetAudio leaves untouched pass for neither sound nor silence.
    std::vector<uint8_t> part(count * bytes, 0xAB);
    e.clip->GetAudio(part.data(), start, count);
    // A range may run past the end. With 10000 samples, start 9000 and count 3000, 1000 are
    // compared with the reference and the other 2000 must be zero.
    int64_t valid = std::min(count, vi.num_audio_samples - start);
    ASSERT_TRUE(SameSamples(part.data(), ref.audio.data() + start * bytes, valid * bytes,
                            vi.sample_type == avs::SampleType::kFloat))
        << "samples from " << start;
    EXPECT_TRUE(
        std::all_of(part.begin() + valid * bytes, part.end(), [](uint8_t b) { return b == 0; }));
  }
}

// The row's name becomes the last part of the test name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, SourceTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Writes two good files before the first test of the suite and shares them among its tests. Tests
// that need damaged input write altered copies under other names, so these two must stay
// unchanged.
class SourceOptionsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vantrel_test::WriteMedia(Dir() + "av.avi", AviMpeg4());
    vantrel_test::WriteMedia(Dir() + "v.mp4", Mp4Aac());
  }
  static std::string Dir() { return TestDir("options"); }
};

TEST_F(SourceOptionsTest, TracksAndJoins) {
  EXPECT_FALSE(Eval("AVISource(\"av.avi\", audio=false)", Dir()).vi().HasAudio());
  // A missing audio track gives a clip without audio and no error, whereas a missing video track
  // is refused, as the vtrack=2 row further down shows.
  EXPECT_FALSE(Eval("AVISource(\"av.avi\", atrack=3)", Dir()).vi().HasAudio());
  EXPECT_FALSE(Eval("FFmpegSource2(\"v.mp4\")", Dir()).vi().HasAudio());
  Evaluated wav = Eval("WAVSource(\"av.avi\")", Dir());
  EXPECT_FALSE(wav.vi().HasVideo());
  EXPECT_EQ(wav.vi().num_audio_samples, 76800);
  Evaluated joined = Eval("AVISource(\"av.avi\", \"av.avi\")", Dir());
  EXPECT_EQ(joined.vi().num_frames, 80);
  EXPECT_EQ(joined.vi().num_audio_samples, 2 * 76800);
  // The second file begins at frame 40, so frame 41 is its frame 1.
  EXPECT_EQ(FrameBytes(*joined.clip, 41), FrameBytes(*joined.clip, 1));
  // An absolute path must not be joined to the script's folder, which here does not exist.
  Evaluated absolute = Eval("AVISource(\"" + Dir() + "av.avi\")", "/nonexistent/");
  EXPECT_EQ(absolute.vi().num_frames, 40);
}

TEST_F(SourceOptionsTest, FormatRateAndLengthOverrides) {
  Evaluated rgb = Eval("AVISource(\"av.avi\", pixel_type=\"RGB32\")", Dir());
  EXPECT_EQ(rgb.vi().pixel_type, avs::PixelType::kRGB32);
  Evaluated yuy2 =
      Eval("FFVideoSource(\"v.mp4\", colorspace=\"YUY2\", width=32, height=24)", Dir());
  EXPECT_EQ(yuy2.vi().pixel_type, avs::PixelType::kYUY2);
  EXPECT_EQ(yuy2.vi().width, 32);
  EXPECT_EQ(yuy2.vi().height, 24);
  // 48 frames at 24 fps made constant at 12 fps: every other frame.
  Evaluated half = Eval("FFVideoSource(\"v.mp4\", fpsnum=12, fpsden=1)", Dir());
  EXPECT_EQ(half.vi().num_frames, 24);
  EXPECT_EQ(half.vi().fps_numerator, 12u);
  Evaluated full = Eval("FFVideoSource(\"v.mp4\")", Dir());
  // Frame 5 at 12 fps starts at 5/12 s, the time of frame 10 at 24 fps.
  EXPECT_EQ(FrameBytes(*half.clip, 5), FrameBytes(*full.clip, 10));
  Evaluated dss = Eval("DirectShowSource(\"av.avi\", fps=50, framecount=10)", Dir());
  EXPECT_EQ(dss.vi().num_frames, 10);
  EXPECT_EQ(dss.vi().fps_numerator, 50u);
  EXPECT_TRUE(dss.vi().HasAudio());
}

TEST_F(SourceOptionsTest, UnreadableSourcesNameTheFileAndTheReason) {
  const std::string dir = Dir();
  {
    // The inner scopes close each file, and so flush it, before a script reads it.
    std::ofstream garbage(dir + "garbage.avi", std::ios::binary);
    garbage << std::string(4000, 'x');
  }
  {
    std::ifstream in(dir + "av.avi", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream cut(dir + "cut.avi", std::ios::binary);
    cut << bytes.substr(0, 600);
  }
  // In the row with two names the first file is a good one, so the message has to name the second.
  struct Row {
    const char* script;
    const char* expected_part;
  } rows[] = {
      {"AVISource(\"missing.avi\")", "No such file or directory"},
      {"FFVideoSource(\"missing.mkv\")", "No such file or directory"},
      {"AVISource(\"garbage.avi\")", "garbage.avi"},
      {"WAVSource(\"v.mp4\", \"garbage.avi\")", "garbage.avi"},
      {"AVISource(\"av.avi\", vtrack=2)", "no such video track"},
      {"WAVSource(\"cut.avi\")", "cut.avi"},
  };
  for (const Row& row : rows) {
    std::string message = ErrorOf(row.script, dir);
    EXPECT_NE(message.find(row.expected_part), std::string::npos) << row.script << ": " << message;
    // Scripts give relative names, yet the message must show the folder. ErrorOf keeps one line,
    // so the file and the reason must both be on it.
    EXPECT_NE(message.find(dir), std::string::npos) << row.script << ": " << message;
  }
  EXPECT_NE(ErrorOf("AVISource(\"missing.avi\")", dir).find("AVISource: "), std::string::npos);
}

TEST_F(SourceOptionsTest, AudioStartingLateIsPaddedToTheVideoUnlessAskedNotTo) {
  MediaSpec spec = MkvFfv1();
  spec.audio_delay = 4410;  // 0.1 s
  vantrel_test::WriteMedia(Dir() + "late.mkv", spec);
  Evaluated aligned = Eval("FFmpegSource2(\"late.mkv\", atrack=-1)", Dir());
  Evaluated plain = Eval("LWLibavAudioSource(\"late.mkv\")", Dir());
  EXPECT_EQ(aligned.vi().num_audio_samples, plain.vi().num_audio_samples + 4410);
  // Room for the 4410 samples of silence and the first 10 real ones. The sound is 16-bit mono, so
  // one int16_t is one sample.
  std::vector<int16_t> head(4420);
  aligned.clip->GetAudio(head.data(), 0, 4420);
  EXPECT_TRUE(std::all_of(head.begin(), head.begin() + 4410, [](int16_t v) { return v == 0; }));
  std::vector<int16_t> first(10);
  plain.clip->GetAudio(first.data(), 0, 10);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), head.begin() + 4410));
  Evaluated synced = Eval("LWLibavAudioSource(\"late.mkv\", av_sync=true)", Dir());
  EXPECT_EQ(synced.vi().num_audio_samples, aligned.vi().num_audio_samples);
}

TEST_F(SourceOptionsTest, VideoThatCannotBeDecodedIsAnErrorNotADroppedTrack) {
  const std::string dir = Dir();
  {
    std::ifstream in(dir + "av.avi", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The new tag has the same length, so chunk sizes and index offsets still hold and just the
    // codec name becomes unknown.
    for (size_t at; (at = bytes.find("FMP4")) != std::string::npos;)
      bytes.replace(at, 4, "ZZZZ");
    std::ofstream out(dir + "unknown.avi", std::ios::binary);
    out << bytes;
  }
  std::string message = ErrorOf("AVISource(\"unknown.avi\")", dir);
  EXPECT_NE(message.find("unknown.avi"), std::string::npos) << message;
  EXPECT_NE(message.find("decoder"), std::string::npos) << message;
  // The FourCC argument names the decoder the file does not.
  Evaluated forced = Eval("AVISource(\"unknown.avi\", fourCC=\"FMP4\")", dir);
  Evaluated good = Eval("AVISource(\"av.avi\")", dir);
  EXPECT_EQ(FrameBytes(*forced.clip, 17), FrameBytes(*good.clip, 17));
  EXPECT_NE(ErrorOf("AVISource(\"unknown.avi\", fourCC=\"QQQQ\")", dir).find("\"QQQQ\""),
            std::string::npos);
  // DirectShowSource falls back to the audio, as it does for a stream it cannot render.
  Evaluated dss = Eval("DirectShowSource(\"unknown.avi\")", dir);
  EXPECT_FALSE(dss.vi().HasVideo());
  EXPECT_EQ(dss.vi().num_audio_samples, 76800);
}

// Damaged bytes anywhere in the file: every frame and sample can still be asked for, and each
// answer is a picture, silence or a source error, never a crash or a hang.
TEST_F(SourceOptionsTest, DamagedFilesAreReadOrRefused) {
  const std::string dir = Dir();
  for (const char* name : {"av.avi", "v.mp4"}) {
    std::ifstream in(dir + name, std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)), {});
    for (unsigned seed = 1; seed <= 6; ++seed) {
      std::string bytes = original;
      // Seeding by number makes a damaged copy reproducible, and its file name carries the seed.
      // The 40 writes may hit the same byte twice.
      std::mt19937 random(seed);
      std::uniform_int_distribution<size_t> where(0, bytes.size() - 1);
      for (int i = 0; i < 40; ++i)
        bytes[where(random)] = static_cast<char>(random());
      const std::string damaged = std::string("damaged.") + std::to_string(seed) + "." + name;
      {
        std::ofstream out(dir + damaged, std::ios::binary);
        out << bytes;
      }
      try {
        Evaluated e = Eval("FFmpegSource2(\"" + damaged + "\", atrack=-1)", dir);
        // Backwards in steps of two, so reads keep going back instead of following the decoder.
        for (int f = e.vi().num_frames - 1; f >= 0; f -= 2)
          FrameBytes(*e.clip, f);
        std::vector<uint8_t> audio(4096 * e.vi().BytesPerAudioSample());
        // The last block may run past the end. A clip without audio has no samples and skips the
        // loop.
        for (int64_t s = 0; s < e.vi().num_audio_samples; s += 4096) {
          e.clip->GetAudio(audio.data(), s, 4096);
        }
      } catch (const avs::Error& error) {
        // Errors may come from opening or from a later read, and both must name the file. Other
        // exceptions are not caught here and fail the test.
        EXPECT_NE(std::string(error.what()).find(damaged), std::string::npos) << error.what();
      }
    }
  }
}

TEST_F(SourceOptionsTest, TruncatedFilesGiveWhatTheyHold) {
  const std::string dir = Dir();
  for (const char* name : {"av.avi", "v.mp4"}) {
    std::ifstream in(dir + name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Closed at the end of each pass, so both halves are complete on disk before they are opened.
    std::ofstream cut(dir + "half." + name, std::ios::binary);
    cut << bytes.substr(0, bytes.size() / 2);
  }
  // The AVI keeps its first half: fewer frames, each of them readable, and its audio.
  Evaluated avi = Eval("AVISource(\"half.av.avi\")", dir);
  EXPECT_GT(avi.vi().num_frames, 0);
  EXPECT_LT(avi.vi().num_frames, 40);
  for (int i = avi.vi().num_frames - 1; i >= 0; i -= 3)
    FrameBytes(*avi.clip, i);
  std::vector<uint8_t> audio(avi.vi().num_audio_samples * avi.vi().BytesPerAudioSample());
  avi.clip->GetAudio(audio.data(), 0, avi.vi().num_audio_samples);
  // An MP4 cut before its index cannot be read; the message says which file.
  EXPECT_NE(ErrorOf("FFVideoSource(\"half.v.mp4\")", dir).find("half.v.mp4"), std::string::npos);
}

// Raw frames are read straight from the chunks an AVI's index lists, whichever index the file
// has (and as the demuxer reads them when the index is wrong): each frame is its chunk's rows,
// top row first, read in any order.
TEST(RawAvi, FramesAreTheirChunksWhateverTheIndex) {
  using avi_fixture::Breakage;
  using avi_fixture::Index;
  const std::string dir = TestDir("raw_index");
  // Rows with a breakage have their index damaged after writing and must still give all nine
  // frames.
  const struct {
    const char* name;
    avi_fixture::Options options;
    std::optional<Breakage> breakage;
  } kCases[] = {
      {"idx1", {}, std::nullopt},
      {"idx1 from the file's start", {Index::kIdx1Absolute}, std::nullopt},
      {"OpenDML", {Index::kOpenDml, 2}, std::nullopt},
      {"record lists", {Index::kIdx1, 3, 0, true}, std::nullopt},
      {"no index", {Index::kNone}, std::nullopt},
      {"an entry past the end", {}, Breakage::kIdx1OffsetOutside},
      {"an entry's size past the end", {}, Breakage::kIdx1SizeOutside},
  };
  constexpr int kWidth = 30;  // rows of 90 bytes, padded to 92
  constexpr int kHeight = 10;
  constexpr int kFrames = 9;
  const avi_fixture::Stream video = avi_fixture::RgbVideo(kWidth, kHeight, 24, kFrames);
  // 8000 * 9 / 25 = 2880 samples, the 0.36 s that nine frames last at 25 fps.
  const auto audio = avi_fixture::Audio(1, avi_fixture::WaveRecord::kWaveFormatEx, 8000, 1, 16,
                                        8000 * kFrames / 25, 320);
  for (const auto& c : kCases) {
    const std::string file = std::string("raw.") + std::to_string(&c - kCases) + ".avi";
    const avi_fixture::Layout layout = avi_fixture::WriteAvi(dir + file, {video, audio}, c.options);
    if (c.breakage)
      avi_fixture::Break(dir + file, layout, *c.breakage);
    Evaluated e = Eval("AVISource(\"" + file + "\", audio=false)", dir);
    ASSERT_EQ(e.vi().num_frames, kFrames) << c.name;
    // Jumps both ways, short forward runs, one frame twice in a row, then all in order.
    for (int n : {8, 0, 4, 5, 6, 2, 1, 7, 3, 3, 0, 1, 2, 3, 4, 5, 6, 7, 8}) {
      const std::vector<uint8_t>& chunk = video.chunks[n];
      std::vector<uint8_t> rows;
      // The chunk stores the bottom row first, so the top row starts at 9 * 92 = 828. Each row
      // contributes 90 bytes, and the two of padding are left out.
      for (int y = kHeight - 1; y >= 0; --y)
        rows.insert(rows.end(), chunk.begin() + y * 92, chunk.begin() + y * 92 + kWidth * 3);
      EXPECT_TRUE(FrameBytes(*e.clip, n) == rows) << c.name << ", frame " << n;
    }
  }
}

// Empty chunks are frames the capture dropped: the stream keeps the header's length and rate,
// and a dropped frame shows the one before it (the first shown, when the very first is dropped).
TEST(DroppedFrames, AviKeepsItsLengthAndRateAndRepeatsTheFrameBefore) {
  const std::string dir = TestDir("dropped");
  // In "runs", frames 1, 2 and 5 are dropped: 1 and 2 show frame 0, and 5 shows frame 4. In
  // "first" nothing comes before frames 0 and 1, so they show frame 2.
  const struct {
    const char* name;
    std::vector<int> dropped;
    std::vector<int> shown;  // for each frame, the written frame it shows
  } kCases[] = {
      {"none", {}, {0, 1, 2, 3, 4, 5}},        {"middle", {3}, {0, 1, 2, 2, 4, 5}},
      {"runs", {1, 2, 5}, {0, 0, 0, 3, 4, 4}}, {"first", {0, 1}, {2, 2, 2, 3, 4, 5}},
      {"last", {4, 5}, {0, 1, 2, 3, 3, 3}},
  };
  // "none" must stay first: it writes none.avi, which the later rows read as their reference.
  for (const auto& c : kCases) {
    avi_fixture::Stream video = avi_fixture::RgbVideo(16, 8, 24, 6);
    for (int i : c.dropped)
      video.chunks[i].clear();
    const std::string file = std::string(c.name) + ".avi";
    avi_fixture::WriteAvi(dir + file, {video});
    // A stream that starts later gives the same frames.
    video.start = 5;
    avi_fixture::WriteAvi(dir + "late." + file, {video});
    for (const std::string& name : {file, "late." + file}) {
      Evaluated e = Eval("AVISource(\"" + name + "\")", dir);
      Evaluated whole = Eval("AVISource(\"none.avi\")", dir);
      // Counting just the chunks that hold data would give 3 for "runs"; the dropped ones must
      // count too.
      ASSERT_EQ(e.vi().num_frames, 6) << name;
      EXPECT_EQ(e.vi().fps_numerator, 25u) << name;
      EXPECT_EQ(e.vi().fps_denominator, 1u) << name;
      // Backwards first, so that the repeats are found by seeking as well as in order.
      for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < 6; ++k) {
          int n = pass == 0 ? 5 - k : k;
          EXPECT_TRUE(FrameBytes(*e.clip, n) == FrameBytes(*whole.clip, c.shown[n]))
              << name << " frame " << n;
        }
      }
    }
  }
}

TEST(DroppedFrames, Mpeg4AviFromFfmpegsMuxer) {
  const std::string dir = TestDir("dropped");
  MediaSpec spec;
  spec.format = "avi";
  spec.video_codec = AV_CODEC_ID_MPEG4;
  spec.frames = 100;
  // Drops frames 3, 13 and so on up to 93: 10 of 100, which the clip must still count.
  spec.dropped_every = 10;
  spec.dropped_offset = 3;
  vantrel_test::WriteMedia(dir + "drop.avi", spec);
  Evaluated e = Eval("AVISource(\"drop.avi\")", dir);
  EXPECT_EQ(e.vi().num_frames, 100);
  EXPECT_EQ(e.vi().fps_numerator, 25u);
  EXPECT_EQ(e.vi().fps_denominator, 1u);
  EXPECT_TRUE(FrameBytes(*e.clip, 3) == FrameBytes(*e.clip, 2));
  // Shows that the picture does change after the drop; otherwise the equality above would prove
  // nothing.
  EXPECT_TRUE(FrameBytes(*e.clip, 4) != FrameBytes(*e.clip, 2));
  EXPECT_TRUE(FrameBytes(*e.clip, 93) == FrameBytes(*e.clip, 92));
}

}  // namespace
}  // namespace avs_filters_test
