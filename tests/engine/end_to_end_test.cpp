// Fixture AVIs through profile building, Initial and Convert into real files, read back.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "asf_inspector.h"
#include "engine_test_support.h"
#include "media_fixture.h"
#include "platform/win32/module.h"
#include "platform/win32/registry.h"
#include "profile/CodecCatalogue.h"
#include "profile/ProfileAssembly.h"
#include "recording_messages.h"
#include "scoped_registry.h"
#include "tests/support/ffmpeg_cli.h"

using namespace avi_fixture;
using test_support::InspectAsf;
using test_support::InspectedFile;
using test_support::InspectedStream;

namespace {

constexpr int kFrames = 50;  // two seconds at 25 fps

std::vector<Stream> AudioVideoSource() {
  return {RgbVideo(96, 64, 24, kFrames),
          Audio(WAVE_FORMAT_PCM, WaveRecord::kWaveFormatEx, 44100, 2, 16, 88200, 4410)};
}

// A smooth pattern moving a pixel a frame: B pictures pay on it, as they do not on noise.
std::vector<Stream> PanningSource() {
  std::vector<Stream> streams = AudioVideoSource();
  Stream& video = streams[0];
  const int width = 96;
  const int height = 64;
  const int stride = width * 3;
  for (int f = 0; f < kFrames; ++f) {
    Bytes& frame = video.chunks[static_cast<size_t>(f)];
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const double v = 128 + 60 * std::sin((x + f) / 12.0) * std::cos(y / 9.0);
        for (int c = 0; c < 3; ++c)
          frame[static_cast<size_t>(y * stride + x * 3 + c)] = static_cast<uint8_t>(v + c * 20);
      }
    }
  }
  return streams;
}

EncodeChoices Choices(const std::string& in, const std::string& out) {
  EncodeChoices c;
  c.inputPath = in;
  c.outputPath = out;
  c.audioFormat = 9;  // 128 kbps, 44 kHz, stereo
  c.bitrate = 300000;
  c.frameRate = 25;
  c.secondsPerKeyFrame = 1;
  c.quality = 80;
  c.vbrQuality = 75;
  c.maxBitrate = 600000;
  return c;
}

class EndToEndTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    CoInitialize(nullptr);
  }
  void TearDown() override {
    CoUninitialize();
    EngineTest::TearDown();
  }

  // Builds the profile and runs the job as the worker does; the status of Convert.
  HRESULT Encode(const EncodeChoices& choices, bool multiPass, std::string* output = nullptr) {
    RecordingMessages messages;
    IWMProfile* profile = nullptr;
    HRESULT hr = BuildProfile(choices, nullptr, &messages, &profile);
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(messages.Empty());
    if (FAILED(hr))
      return hr;
    ::testing::internal::CaptureStdout();
    {
      CConverter converter;
      converter.multiPass = multiPass;
      hr = converter.Initial(choices.inputPath.c_str(), choices.outputPath.c_str(), profile);
      if (SUCCEEDED(hr))
        hr = converter.Convert();
    }
    const std::string lines = ::testing::internal::GetCapturedStdout();
    if (output)
      *output = lines;
    profile->Release();
    return hr;
  }
};

void ExpectPlayable(const InspectedFile& file, double seconds) {
  ASSERT_TRUE(file.opened) << file.error;
  for (const auto& s : file.streams) {
    EXPECT_GT(s.packets, 0) << s.codecName;
    EXPECT_EQ(s.decodeErrors, 0) << s.codecName;
    EXPECT_FALSE(s.language.empty()) << s.codecName;
    EXPECT_NEAR(s.Duration(), seconds, 0.1) << s.codecName;
  }
}

void ExpectKeyFramesWithin(const InspectedStream& video, double seconds) {
  ASSERT_FALSE(video.keyFrameTimes.empty());
  EXPECT_NEAR(video.keyFrameTimes.front(), video.startTime, 1e-3);
  double last = video.keyFrameTimes.front();
  for (double t : video.keyFrameTimes) {
    EXPECT_LE(t - last, seconds + 0.041);
    last = t;
  }
  EXPECT_LE(video.endTime - last, seconds + 0.081);
}

}  // namespace

TEST_F(EndToEndTest, EveryModeGivesAPlayableFile) {
  struct Case {
    const char* name;
    bool vbr;
    DWORD mode;
    bool multiPass;
  };
  const Case cases[] = {
      {"cbr", false, 0, false},
      {"quality vbr", true, 0, false},
      {"constrained two-pass vbr", true, 1, true},
      {"unconstrained two-pass vbr", true, 2, true},
  };
  const std::string in = WriteFixture("av.avi", AudioVideoSource());
  for (const auto& c : cases) {
    const std::string out = Path("out.wmv");
    EncodeChoices choices = Choices(in, out);
    choices.useVBR = c.vbr;
    choices.vbrModeIndex = c.mode;
    std::string lines;
    ASSERT_EQ(Encode(choices, c.multiPass, &lines), S_OK) << c.name << "\n" << lines;
    const InspectedFile file = InspectAsf(out);
    SCOPED_TRACE(c.name);
    ExpectPlayable(file, 2.0);
    ASSERT_NE(file.Video(), nullptr);
    ASSERT_NE(file.Audio(), nullptr);
    // The default video codec is the first of the list, Windows Media Video 9.
    EXPECT_EQ(file.Video()->codecName, "wmv3");
    EXPECT_EQ(file.Audio()->codecName, "wmav2");
    EXPECT_EQ(file.Video()->width, 96);
    EXPECT_EQ(file.Video()->height, 64);
    EXPECT_EQ(file.Video()->decodedFrames, kFrames);
    ExpectKeyFramesWithin(*file.Video(), 1.0);
    if (c.multiPass) {
      EXPECT_NE(lines.find("preprocess: "), std::string::npos);
    }
  }
}

TEST_F(EndToEndTest, AdvancedProfileKeepsTheSourcesFramesAndDuration) {
  const std::string in = WriteFixture("av.avi", AudioVideoSource());
  EncodeChoices choices = Choices(in, Path("wvc1.wmv"));
  choices.videoCodec = 1;  // Windows Media Video 9 Advanced Profile
  std::string lines;
  ASSERT_EQ(Encode(choices, false, &lines), S_OK) << lines;
  const InspectedFile file = InspectAsf(choices.outputPath);
  ExpectPlayable(file, 2.0);
  ASSERT_NE(file.Video(), nullptr);
  EXPECT_EQ(file.Video()->codecName, "vc1");
  EXPECT_EQ(file.Video()->codecTag, 0x31435657u);  // WVC1
  EXPECT_EQ(file.Video()->decodedFrames, kFrames);
  ExpectKeyFramesWithin(*file.Video(), 1.0);
}

TEST_F(EndToEndTest, AudioOnlyVideoOnlyAndOtherShapes) {
  const std::string in = WriteFixture("av.avi", AudioVideoSource());
  {
    EncodeChoices c = Choices(in, Path("audio.wma"));
    c.useVideo = FALSE;
    ASSERT_EQ(Encode(c, false), S_OK);
    const InspectedFile file = InspectAsf(c.outputPath);
    ExpectPlayable(file, 2.0);
    ASSERT_EQ(file.streams.size(), 1u);
    EXPECT_TRUE(file.streams[0].isAudio);
  }
  {
    EncodeChoices c = Choices(in, Path("video.wmv"));
    c.useAudio = FALSE;
    ASSERT_EQ(Encode(c, false), S_OK);
    const InspectedFile file = InspectAsf(c.outputPath);
    ExpectPlayable(file, 2.0);
    ASSERT_EQ(file.streams.size(), 1u);
    EXPECT_TRUE(file.streams[0].isVideo);
  }
  {
    // A frame size of its own and another frame rate: 15 fps from a 25 fps source.
    EncodeChoices c = Choices(in, Path("resized.wmv"));
    c.useInputSize = FALSE;
    c.width = 160;
    c.height = 120;
    c.frameRate = 15;
    ASSERT_EQ(Encode(c, false), S_OK);
    const InspectedFile file = InspectAsf(c.outputPath);
    ExpectPlayable(file, 2.0);
    ASSERT_NE(file.Video(), nullptr);
    EXPECT_EQ(file.Video()->width, 160);
    EXPECT_EQ(file.Video()->height, 120);
    EXPECT_NEAR(file.Video()->decodedFrames, 30, 1);
  }
}

// A progress bar that asks the job to stop once it shows half the work done.
class StoppingProgressBar : public WindowProcedure {
 public:
  explicit StoppingProgressBar(CConverter* converter) : converter_(converter) {}
  LRESULT HandleMessage(UINT message, WPARAM position, LPARAM) override {
    if (message == PBM_SETPOS && position >= 50)
      converter_->stopRequested = true;
    return 0;
  }

 private:
  CConverter* converter_;
};

TEST_F(EndToEndTest, StopMidwayLeavesACompleteFile) {
  const std::string in = WriteFixture("av.avi", AudioVideoSource());
  for (bool multiPass : {false, true}) {
    EncodeChoices c = Choices(in, Path("stopped.wmv"));
    c.useAudio = FALSE;  // so that the one sample after a stop in preprocessing is a frame
    c.useVBR = multiPass;
    c.vbrModeIndex = 2;
    RecordingMessages messages;
    IWMProfile* profile = nullptr;
    ASSERT_EQ(BuildProfile(c, nullptr, &messages, &profile), S_OK);
    ::testing::internal::CaptureStdout();
    {
      CConverter converter;
      converter.multiPass = multiPass;
      StoppingProgressBar bar(&converter);
      converter.progressWindow = CreateWindowHandle(&bar, std::make_shared<MessageQueue>());
      ASSERT_EQ(converter.Initial(c.inputPath.c_str(), c.outputPath.c_str(), profile), S_OK);
      EXPECT_EQ(converter.Convert(), S_OK);
      DestroyWindowHandle(converter.progressWindow);
    }
    ::testing::internal::GetCapturedStdout();
    profile->Release();
    const InspectedFile file = InspectAsf(c.outputPath);
    SCOPED_TRACE(multiPass ? "stopped in preprocessing" : "stopped in the main pass");
    ASSERT_TRUE(file.opened) << file.error;
    ASSERT_NE(file.Video(), nullptr);
    for (const auto& s : file.streams)
      EXPECT_EQ(s.decodeErrors, 0) << s.codecName;
    EXPECT_GT(file.Video()->decodedFrames, 0);
    EXPECT_LT(file.Video()->decodedFrames, kFrames);
  }
}

TEST_F(EndToEndTest, InitialFailuresHaveTheirLines) {
  const std::string in = WriteFixture("av.avi", AudioVideoSource());
  EncodeChoices c = Choices(in, Path("out.wmv"));
  c.useVideo = FALSE;
  RecordingMessages messages;
  IWMProfile* profile = nullptr;
  ASSERT_EQ(BuildProfile(c, nullptr, &messages, &profile), S_OK);
  const struct {
    std::string input, output, line;
  } cases[] = {
      {Path("missing.avi"), Path("out.wmv"), "Failed to initial AVI source " + Path("missing.avi")},
      {in, Path("no-such-folder/out.wmv"), "Failed to set output filename (hr=0x"},
  };
  for (const auto& k : cases) {
    ::testing::internal::CaptureStdout();
    HRESULT hr;
    {
      CConverter converter;
      hr = converter.Initial(k.input.c_str(), k.output.c_str(), profile);
    }
    const std::string lines = ::testing::internal::GetCapturedStdout();
    EXPECT_LT(hr, 0);
    EXPECT_NE(lines.find(k.line), std::string::npos) << lines;
  }
  profile->Release();
}

TEST_F(EndToEndTest, TwoPassWithoutMultipassIsRefusedBySampleWrite) {
  const std::string in = WriteFixture("av.avi", AudioVideoSource());
  EncodeChoices c = Choices(in, Path("out.wmv"));
  c.useAudio = FALSE;
  c.useVBR = TRUE;
  c.vbrModeIndex = 2;  // unconstrained: two passes
  std::string lines;
  EXPECT_EQ(Encode(c, false, &lines), NS_E_INVALID_NUM_PASSES);
  EXPECT_NE(lines.find("WriteSample failed: Invalid preprocessing passes. Use -m option\n"),
            std::string::npos)
      << lines;
}

TEST_F(EndToEndTest, CommandLineWritesWhatTheEngineWrites) {
  const std::string in = WriteFixture("av.avi", AudioVideoSource());
  const EncodeChoices c = Choices(in, Path("engine.wmv"));
  ASSERT_EQ(Encode(c, false), S_OK);
  const std::string cli = std::string(ProgramFolder()) + "vantrel-encode";
  const std::string command = cli + " --audio-format 9 --bitrate 300000 --secs-per-kf 1 " +
                              "--quality 80 --vbr-quality 75 --max-bitrate 600000 '" + in + "' '" +
                              Path("cli.wmv") + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const InspectedFile engine = InspectAsf(c.outputPath);
  const InspectedFile line = InspectAsf(Path("cli.wmv"));
  ASSERT_EQ(engine.streams.size(), line.streams.size());
  for (size_t i = 0; i < engine.streams.size(); ++i) {
    EXPECT_EQ(engine.streams[i].codecName, line.streams[i].codecName);
    EXPECT_EQ(engine.streams[i].packets, line.streams[i].packets);
    EXPECT_EQ(engine.streams[i].bytes, line.streams[i].bytes);
  }
  // A missing input: a non-zero status and the engine's line.
  const std::string missing = cli + " --no-video '" + Path("missing.avi") + "' '" + Path("x.wma") +
                              "' > " + Path("lines.txt") + " 2>/dev/null";
  EXPECT_NE(std::system(missing.c_str()), 0);
  FILE* f = std::fopen(Path("lines.txt").c_str(), "r");
  ASSERT_NE(f, nullptr);
  char buffer[512] = {};
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  EXPECT_NE(std::string(buffer, n).find("Failed to initial AVI source"), std::string::npos);
}

TEST_F(EndToEndTest, ScriptBecomesTheFileItDescribes) {
  WriteFixture("source.avi", AudioVideoSource());
  const std::string script = Path("edit.avs");
  FILE* f = std::fopen(script.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(
      "AVISource(\"source.avi\")\n"
      "Crop(8, 8, -8, -8)\n"
      "BilinearResize(64, 48)\n"
      "ConvertToYV12()\n"
      "ResampleAudio(22050)\n"
      "Trim(0, 36)\n",
      f);
  std::fclose(f);
  EncodeChoices c = Choices(script, Path("edit.wmv"));
  c.audioFormat = 20;  // 48 kbps, 22 kHz, stereo: no resampling in the writer
  ASSERT_EQ(Encode(c, false), S_OK);
  const InspectedFile file = InspectAsf(c.outputPath);
  ExpectPlayable(file, 37 / 25.0);
  ASSERT_NE(file.Video(), nullptr);
  ASSERT_NE(file.Audio(), nullptr);
  EXPECT_EQ(file.Video()->width, 64);
  EXPECT_EQ(file.Video()->height, 48);
  EXPECT_EQ(file.Video()->decodedFrames, 37);
  EXPECT_EQ(file.Audio()->sampleRate, 22050);
  EXPECT_EQ(file.Audio()->channels, 2);
}

// Media as FFmpeg's command line makes it: AVI files with compressed streams, decoded by AVIFile,
// and files of other containers, opened through the frame server.
TEST_F(EndToEndTest, MediaFromFfmpegEncodeWithTheirFramesAndDuration) {
  struct Case {
    const char* file;
    const char* size;
    int frames;  // asked of the test source, at 25 fps
    const char* options;
  };
  const Case cases[] = {
      {"mpeg4-mp3.avi", "96x64", 25, "-c:v mpeg4 -c:a libmp3lame"},
      {"mjpeg-pcm.avi", "96x64", 25, "-c:v mjpeg -c:a pcm_s16le"},
      {"h264-aac.avi", "96x64", 25, "-c:v libx264 -preset veryfast -bf 3 -g 12 -c:a aac"},
      {"dv.avi", "720x576", 10, "-c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ar 48000"},
      {"huffyuv.avi", "96x64", 25, "-c:v huffyuv -c:a pcm_s16le"},
      {"h264-aac.mp4", "96x64", 25, "-c:v libx264 -preset veryfast -bf 3 -g 12 -c:a aac"},
      {"mpeg4-flac.mkv", "96x64", 25, "-c:v mpeg4 -c:a flac"},
      {"mjpeg-aac.mov", "96x64", 25, "-c:v mjpeg -c:a aac"},
      {"mpeg2-mp2.ts", "96x64", 25, "-c:v mpeg2video -c:a mp2"},
      {"vp8-opus.webm", "96x64", 25, "-c:v libvpx -c:a libopus -ar 48000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string in = Path(c.file);
    const std::string seconds = std::to_string(c.frames / 25.0);
    ASSERT_TRUE(ffmpeg_cli::Run(
        std::string("-f lavfi -i testsrc2=size=") + c.size + ":rate=25:duration=" + seconds +
        " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + seconds + " -ac 2 " +
        c.options + " '" + in + "'"));
    // FFmpeg's AVI muxer may move a frame to cover the audio and leave an empty chunk (a dropped
    // frame) for it: the source's frames span FFmpeg's frame times.
    const std::vector<ffmpeg_cli::FrameHash> decoded = ffmpeg_cli::FrameMd5(in, "yuv420p");
    ASSERT_FALSE(decoded.empty());
    const int frames = static_cast<int>(decoded.back().pts - decoded.front().pts + 1);
    ASSERT_GE(frames, c.frames);
    const EncodeChoices choices = Choices(in, Path("media.wmv"));
    std::string lines;
    ASSERT_EQ(Encode(choices, false, &lines), S_OK) << lines;
    const InspectedFile file = InspectAsf(choices.outputPath);
    ExpectPlayable(file, frames / 25.0);
    ASSERT_NE(file.Video(), nullptr);
    ASSERT_NE(file.Audio(), nullptr);
    EXPECT_EQ(file.Video()->decodedFrames, frames);
    // The command line opens it the same way.
    const std::string cli = std::string(ProgramFolder()) + "vantrel-encode";
    ASSERT_EQ(
        std::system(
            (cli + " --audio-format 9 '" + in + "' '" + Path("cli.wmv") + "' > /dev/null").c_str()),
        0);
    const InspectedFile line = InspectAsf(Path("cli.wmv"));
    ASSERT_NE(line.Video(), nullptr);
    ASSERT_NE(line.Audio(), nullptr);
    EXPECT_EQ(line.Video()->decodedFrames, frames);
  }
}

// Every pixel format a script can make goes through AVIFile to the writer and encodes.
TEST_F(EndToEndTest, ScriptsOfEveryPixelFormatEncode) {
  for (const char* type : {"YV16", "YV24", "YV411", "Y8", "YUY2", "RGB24", "RGB32", "YV12"}) {
    const std::string script = Path(std::string("format_") + type + ".avs");
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f,
                 "BlankClip(length=25, width=64, height=48, fps=25, pixel_type=\"%s\", "
                 "color=color_red)\nStackVertical(last, BlankClip(last, color=color_blue))\n",
                 type);
    std::fclose(f);
    EncodeChoices c = Choices(script, Path(std::string("format_") + type + ".wmv"));
    ASSERT_EQ(Encode(c, false), S_OK) << type;
    const InspectedFile file = InspectAsf(c.outputPath);
    ExpectPlayable(file, 1.0);
    ASSERT_NE(file.Video(), nullptr) << type;
    EXPECT_EQ(file.Video()->height, 96) << type;
    EXPECT_EQ(file.Video()->decodedFrames, 25) << type;
    if (std::string(type) != "Y8") {
      EXPECT_GT(file.Video()->top.v, 170) << type;     // red above
      EXPECT_GT(file.Video()->bottom.u, 170) << type;  // blue below
    }
  }
}

// A script written on Windows, with the built-ins such scripts use, encodes as it stands.
TEST_F(EndToEndTest, WindowsScriptWithCoreFiltersEncodes) {
  WriteFixture("Source.AVI", AudioVideoSource());
  std::filesystem::create_directories(Path("Lib"));
  FILE* lib = std::fopen(Path("Lib/Helpers.avsi").c_str(), "w");
  ASSERT_NE(lib, nullptr);
  std::fputs("function Boxed(clip c) { return c.AddBorders(8, 8, 8, 8, color_white) }\n", lib);
  std::fclose(lib);
  const std::string script = Path("windows.avs");
  FILE* f = std::fopen(script.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(
      "Import(\"lib\\helpers.AVSI\")\n"
      "src = AVISource(\"C:\\Users\\me\\Videos\\source.avi\").ConvertToYV12()\n"
      "logo = BlankClip(src, width=32, height=16, color=color_gold)\n"
      "v = src.Levels(16, 1.2, 235, 0, 255).Tweak(sat=1.2).ColorYUV(off_y=4)\n"
      "v = Overlay(v, logo, x=8, y=8, opacity=0.5, mode=\"blend\")\n"
      "v = StackHorizontal(v.Crop(0, 0, 48, 0), v.Crop(48, 0, 0, 0).Greyscale())\n"
      "v = v.ApplyRange(0, 9, \"Invert\").ScriptClip(\"current_frame < 5 ? Tweak(hue=20) : "
      "last\")\n"
      "v = v.Boxed().DeleteFrame(3).SelectRangeEvery(10, 8)\n"
      "Assert(v.Width == 112, \"width \" + String(v.Width))\n"
      "AudioDub(v, Tone(v.FrameCount / v.FrameRate, 440, 44100, 2))\n",
      f);
  std::fclose(f);
  EncodeChoices c = Choices(script, Path("windows.wmv"));
  ASSERT_EQ(Encode(c, false), S_OK);
  const InspectedFile file = InspectAsf(c.outputPath);
  // 50 frames, one deleted, then 8 of every 10: 40 frames, 1.6 s.
  ExpectPlayable(file, 40 / 25.0);
  ASSERT_NE(file.Video(), nullptr);
  EXPECT_EQ(file.Video()->width, 112);
  EXPECT_EQ(file.Video()->height, 80);
  EXPECT_EQ(file.Video()->decodedFrames, 40);
}

// A 24-bit BMP of one colour.
void WriteBmp(const std::string& path, int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  const int stride = (width * 3 + 3) & ~3;
  const uint32_t data = static_cast<uint32_t>(stride * height), size = 54 + data;
  std::vector<uint8_t> f(size, 0);
  auto put = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
      f[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  f[0] = 'B', f[1] = 'M';
  put(2, size, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<uint32_t>(width), 4);
  put(22, static_cast<uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, data, 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &f[54 + y * stride + x * 3];
      p[0] = b, p[1] = g, p[2] = r;
    }
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(f.data(), 1, f.size(), out);
  std::fclose(out);
}

// Scripts of the kinds people encode (a slideshow, a DVD rip, an end screen, a fansub-style
// filter chain), written the Windows way, encode to files of the length they describe.
TEST_F(EndToEndTest, ScriptsOfEveryKindEncodeAsWritten) {
  std::filesystem::create_directories(Path("Photos"));
  for (int i = 1; i <= 3; ++i)
    WriteBmp(Path("Photos/IMG_00" + std::to_string(i) + ".BMP"), 64, 48, uint8_t(60 * i), 90, 30);
  // A DVD title: one MPEG-2 stream cut into two VOB files, and its project.
  vantrel_test::MediaSpec vob;
  vob.format = "vob";
  vob.video_codec = AV_CODEC_ID_MPEG2VIDEO;
  vob.width = 64;
  vob.height = 48;
  vob.frames = 50;
  vantrel_test::WriteMedia(Path("title.mpg"), vob);
  std::filesystem::create_directories(Path("VIDEO_TS"));
  {
    std::ifstream in(Path("title.mpg"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const size_t cut = bytes.size() / 2 / 2048 * 2048;
    std::ofstream(Path("VIDEO_TS/VTS_01_1.VOB"), std::ios::binary) << bytes.substr(0, cut);
    std::ofstream(Path("VIDEO_TS/VTS_01_2.VOB"), std::ios::binary) << bytes.substr(cut);
  }
  std::ofstream(Path("Movie.d2v"))
      << "DGIndexProjectFile16\r\n2\r\nD:\\DVD\\VIDEO_TS\\vts_01_1.vob\r\n"
         "D:\\DVD\\VIDEO_TS\\vts_01_2.vob\r\n\r\n";
  std::filesystem::create_directories(Path("Raw"));
  WriteFixture("Raw/Episode.AVI", AudioVideoSource());

  const struct {
    const char* name;
    const char* script;
    int frames;
    int width;
    int height;
  } kScripts[] = {
      {"slideshow",
       "ImageSource(\"photos\\img_%03d.bmp\", 1, 3, fps=1).ChangeFPS(25).ConvertToYV12()\n"
       "AddBorders(0, 8, 0, 8, color_black)\nAudioDub(last, Tone(3.0, 440, 44100, 2))\n",
       75, 64, 64},
      {"dvd",
       "MPEG2Source(\"MOVIE.D2V\", cpu=4).Crop(0, 0, 0, -8).AssumeTFF().Bob().SelectEven()\n"
       "AudioDub(last, Tone(2.0, 440, 44100, 2))\n",
       50, 64, 40},
      {"endscreen",
       "bg = BlankClip(length=50, width=96, height=64, fps=25, color=color_navy)\n"
       "card = BlankClip(bg, width=32, height=24, color=color_white)\n"
       "Animate(0, 49, \"Overlay\", bg, card, 0, 0, bg, card, 64, 40)\n"
       "Subtitle(\"Subscribe!\", align=2)\nStackHorizontal(last, last.Greyscale())\n"
       "AudioDub(last, Tone(2.0, 440, 44100, 2))\n",
       50, 192, 64},
      {"fansub",
       "AVISource(\"raw\\episode.avi\").ConvertToYV12()\nLevels(16, 1, 235, 0, 255)\n"
       "ConditionalFilter(last, last.Tweak(bright=10), last, \"AverageLuma()\", \"<\", \"40\")\n"
       "ScriptClip(\"Subtitle(String(current_frame))\")\nSelectRangeEvery(25, 20)\n",
       40, 96, 64},
  };
  for (const auto& s : kScripts) {
    const std::string script = Path(std::string(s.name) + ".avs");
    std::ofstream(script) << s.script;
    EncodeChoices c = Choices(script, Path(std::string(s.name) + ".wmv"));
    ASSERT_EQ(Encode(c, false), S_OK) << s.name;
    const InspectedFile file = InspectAsf(c.outputPath);
    ExpectPlayable(file, s.frames / 25.0);
    ASSERT_NE(file.Video(), nullptr) << s.name;
    EXPECT_EQ(file.Video()->decodedFrames, s.frames) << s.name;
    EXPECT_EQ(file.Video()->width, s.width) << s.name;
    EXPECT_EQ(file.Video()->height, s.height) << s.name;
  }
}

namespace {

// Runs a shell command; its standard output.
std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
      text += buffer;
    pclose(pipe);
  }
  return text;
}

int Count(const std::string& text, const std::string& word) {
  int n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
    ++n;
  return n;
}

// The picture type of every frame as FFmpeg decodes the file, a line each.
std::string PictureTypes(const std::string& path) {
  return Output("ffprobe -v error -select_streams v -show_entries frame=pict_type -of csv=p=0 '" +
                path + "'");
}

void StoreTuning(const char* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Vodaror\\WMVideo", 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// MediaInfo, a reader of its own: the video's frame count and duration in milliseconds, each
// within a frame of the source's. Returns what it printed.
std::string ExpectMediaInfoTiming(const std::string& path) {
  const std::string info =
      Output("mediainfo --Inform='Video;%FrameCount%|%Duration%' '" + path + "' 2>/dev/null");
  EXPECT_NEAR(std::atoi(info.c_str()), kFrames, 1) << info;
  EXPECT_NEAR(std::atoi(info.substr(info.find('|') + 1).c_str()), 2000, 40) << info;
  return info;
}

}  // namespace

// With B frames the encoder sends pictures out of presentation order: every frame still comes
// out once, at its own time, with the sound, for FFmpeg, GStreamer and MediaInfo alike, and key
// frames and seeking land on I pictures. The file of I and P pictures is the yardstick for what
// the writer itself adds (the audio encoder's delay, MediaInfo's rounding of the duration).
TEST_F(EndToEndTest, BFramesKeepEveryFrameAtItsTime) {
  struct Case {
    DWORD bFrames;
    DWORD lookahead;
  };
  const std::string in = WriteFixture("av.avi", PanningSource());
  double baselineOffset = 0;
  std::string baselineInfo;
  for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{3, 2}, Case{7, 0}, Case{0, 4}}) {
    SCOPED_TRACE("B frames " + std::to_string(c.bFrames) + ", lookahead " +
                 std::to_string(c.lookahead));
    ScopedRegistry registry;
    StoreTuning("NumBFrames", c.bFrames);
    StoreTuning("Lookahead", c.lookahead);
    const std::string out = Path("b" + std::to_string(c.bFrames) + ".wmv");
    std::string lines;
    ASSERT_EQ(Encode(Choices(in, out), false, &lines), S_OK) << lines;
    const InspectedFile file = InspectAsf(out);
    ExpectPlayable(file, 2.0);
    ASSERT_NE(file.Video(), nullptr);
    ASSERT_NE(file.Audio(), nullptr);
    EXPECT_EQ(file.Video()->decodedFrames, kFrames);
    // A key frame falls on the first anchor once the spacing is reached: the B frames before
    // it may stretch the spacing.
    ExpectKeyFramesWithin(*file.Video(), 1.0 + c.bFrames / 25.0);
    const double offset = file.Video()->startTime - file.Audio()->startTime;
    const test_support::SeekLanding landing = test_support::SeekVideo(out, 1.2);
    EXPECT_TRUE(landing.seeked);
    EXPECT_TRUE(landing.keyFrame);
    EXPECT_EQ(landing.decodeErrors, 0);

    // FFmpeg's demuxer and decoder: every frame once, in order, one frame apart.
    EXPECT_TRUE(ffmpeg_cli::Run("-xerror -i '" + out + "' -f null -"));
    const std::vector<ffmpeg_cli::FrameHash> decoded = ffmpeg_cli::FrameMd5(out, "yuv420p");
    ASSERT_EQ(static_cast<int>(decoded.size()), kFrames);
    for (size_t i = 1; i < decoded.size(); ++i)
      EXPECT_EQ(decoded[i].pts, decoded[i - 1].pts + 1) << "frame " << i;
    if (c.bFrames > 0) {
      const std::string types = PictureTypes(out);
      EXPECT_GT(Count(types, "B"), 0) << types;
    }

    // GStreamer: one buffer per frame out of the decoder, and the whole duration.
    const std::string gst = Output("gst-launch-1.0 -v filesrc location='" + out +
                                   "' ! asfdemux ! avdec_wmv3 ! identity silent=false ! "
                                   "fakesink sync=false 2>/dev/null");
    EXPECT_EQ(Count(gst, "chain   ******* (identity0:sink)"), kFrames) << gst.substr(0, 2000);
    const std::string discovered = Output("gst-discoverer-1.0 '" + out + "' 2>/dev/null");
    EXPECT_NE(discovered.find("Duration: 0:00:02.0"), std::string::npos) << discovered;

    const std::string info = ExpectMediaInfoTiming(out);
    if (c.bFrames == 0 && c.lookahead == 0) {
      baselineOffset = offset;
      baselineInfo = info;
      continue;
    }
    // Sound and pictures as far apart as without B frames and lookahead, and the same for
    // MediaInfo.
    EXPECT_NEAR(offset, baselineOffset, 0.001);
    EXPECT_EQ(info, baselineInfo);
  }
}

// The Advanced profile with B frames: the same timing, every frame once and one frame apart,
// for FFmpeg, for GStreamer's VC-1 decoder and for MediaInfo, the sound as far from the pictures
// as in the profile's file of I and P pictures.
TEST_F(EndToEndTest, AdvancedProfileBFramesKeepEveryFrameAtItsTime) {
  struct Case {
    DWORD bFrames;
    DWORD lookahead;
  };
  const std::string in = WriteFixture("av.avi", PanningSource());
  double baselineOffset = 0;
  for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{3, 0}}) {
    SCOPED_TRACE("B frames " + std::to_string(c.bFrames) + ", lookahead " +
                 std::to_string(c.lookahead));
    ScopedRegistry registry;
    StoreTuning("NumBFrames", c.bFrames);
    StoreTuning("Lookahead", c.lookahead);
    EncodeChoices choices = Choices(in, Path("wvc1b" + std::to_string(c.bFrames) + ".wmv"));
    choices.videoCodec = 1;  // Windows Media Video 9 Advanced Profile
    std::string lines;
    ASSERT_EQ(Encode(choices, false, &lines), S_OK) << lines;
    EXPECT_EQ(lines.find("NumBFrames"), std::string::npos) << lines;
    const std::string& out = choices.outputPath;
    const InspectedFile file = InspectAsf(out);
    ExpectPlayable(file, 2.0);
    ASSERT_NE(file.Video(), nullptr);
    EXPECT_EQ(file.Video()->codecName, "vc1");
    ASSERT_NE(file.Audio(), nullptr);
    EXPECT_EQ(file.Video()->decodedFrames, kFrames);
    ExpectKeyFramesWithin(*file.Video(), 1.0 + c.bFrames / 25.0);
    const double offset = file.Video()->startTime - file.Audio()->startTime;

    EXPECT_TRUE(ffmpeg_cli::Run("-xerror -i '" + out + "' -f null -"));
    const std::vector<ffmpeg_cli::FrameHash> decoded = ffmpeg_cli::FrameMd5(out, "yuv420p");
    ASSERT_EQ(static_cast<int>(decoded.size()), kFrames);
    for (size_t i = 1; i < decoded.size(); ++i)
      EXPECT_EQ(decoded[i].pts, decoded[i - 1].pts + 1) << "frame " << i;

    const std::string gst = Output("gst-launch-1.0 -v filesrc location='" + out +
                                   "' ! asfdemux ! avdec_vc1 ! identity silent=false ! "
                                   "fakesink sync=false 2>/dev/null");
    EXPECT_EQ(Count(gst, "chain   ******* (identity0:sink)"), kFrames) << gst.substr(0, 2000);
    ExpectMediaInfoTiming(out);
    if (c.bFrames == 0) {
      baselineOffset = offset;
      continue;
    }
    // The file holds B pictures: a dropped setting would pass everything above.
    const std::string types = PictureTypes(out);
    EXPECT_GT(Count(types, "B"), 0) << types;
    EXPECT_NEAR(offset, baselineOffset, 0.001);
  }
}

// "Video Type" 2 codes every frame as two field pictures, 3 chooses per frame: with B frames
// asked for (on a pattern they pay on), every frame decodes in FFmpeg with -xerror, once, one
// frame apart, the file holds B pictures, GStreamer's VC-1 decoder puts out every frame and
// MediaInfo counts them all. With 2 the file holds second fields' start codes.
TEST_F(EndToEndTest, AdvancedProfileFieldPicturesDecodeEveryFrame) {
  const std::string in = WriteFixture("av.avi", PanningSource());
  for (const DWORD videoType : {2u, 3u}) {
    SCOPED_TRACE("Video Type " + std::to_string(videoType));
    ScopedRegistry registry;
    StoreTuning("Video Type", videoType);
    StoreTuning("NumBFrames", 2);
    EncodeChoices choices = Choices(in, Path("fields" + std::to_string(videoType) + ".wmv"));
    choices.videoCodec = 1;  // Windows Media Video 9 Advanced Profile
    std::string lines;
    ASSERT_EQ(Encode(choices, false, &lines), S_OK) << lines;
    const std::string& out = choices.outputPath;
    const InspectedFile file = InspectAsf(out);
    ExpectPlayable(file, 2.0);
    ASSERT_NE(file.Video(), nullptr);
    EXPECT_EQ(file.Video()->decodedFrames, kFrames);

    EXPECT_TRUE(ffmpeg_cli::Run("-xerror -i '" + out + "' -f null -"));
    const std::vector<ffmpeg_cli::FrameHash> decoded = ffmpeg_cli::FrameMd5(out, "yuv420p");
    ASSERT_EQ(static_cast<int>(decoded.size()), kFrames);
    for (size_t i = 1; i < decoded.size(); ++i)
      EXPECT_EQ(decoded[i].pts, decoded[i - 1].pts + 1) << "frame " << i;
    EXPECT_EQ(lines.find("NumBFrames"), std::string::npos) << lines;
    const std::string types = PictureTypes(out);
    EXPECT_GT(Count(types, "B"), 0) << types;

    const std::string gst = Output("gst-launch-1.0 -v filesrc location='" + out +
                                   "' ! asfdemux ! avdec_vc1 ! identity silent=false ! "
                                   "fakesink sync=false 2>/dev/null");
    EXPECT_EQ(Count(gst, "chain   ******* (identity0:sink)"), kFrames) << gst.substr(0, 2000);
    ExpectMediaInfoTiming(out);

    if (videoType == 2) {
      std::ifstream stream(out, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(stream)),
                              std::istreambuf_iterator<char>());
      // Pictures the rate leaves no room for go out as one progressive picture of skipped
      // macroblocks.
      EXPECT_GT(Count(bytes, std::string("\0\0\1\x0C", 4)), kFrames / 2);
    }
  }
}
