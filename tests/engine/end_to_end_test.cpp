// Fixture AVIs through profile building, Initial and Convert into real files, read back.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "asf_inspector.h"
#include "engine_test_support.h"
#include "platform/win32/module.h"
#include "profile/CodecCatalogue.h"
#include "profile/ProfileAssembly.h"
#include "recording_messages.h"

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
