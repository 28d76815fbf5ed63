// What the written file's header states, read back field by field: the rates the streams really
// reached, the buffer windows and preroll of the profile, the creation date, and an index that
// seeking goes through. (Language tags: writer_output_test.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "tests/support/asf_inspector.h"
#include "tests/wmf/wmf_fixture.h"

namespace wmf_test {
namespace {

using test_support::AsfHeaderFields;
using test_support::AsfStreamHeader;
using test_support::InspectAsf;
using test_support::InspectedFile;

constexpr double kFps = 25;
const GUID& kType = WMMEDIASUBTYPE_I420;

// Writes `seconds` of video (and of audio when `audio`) in time order, as the engine does.
std::string Write(IWMProfile* profile, bool audio, const VideoSpec& video, double seconds,
                  const std::string& name) {
  const std::string path = TempPath(name);
  std::vector<std::vector<BYTE>> inputs;
  if (audio)
    inputs.push_back(AudioInputType(WAVE_FORMAT_PCM, 16, 44100, 2));
  inputs.push_back(VideoInputType(kType, 12, video.width, video.height));
  WriterSession session;
  EXPECT_EQ(session.Setup(profile, inputs, path), S_OK);
  EXPECT_EQ(session.writer()->BeginWriting(), S_OK);
  const DWORD videoInput = audio ? 1 : 0;
  const int frames = static_cast<int>(seconds * kFps);
  int block = 0;
  for (int frame = 0; frame < frames; ++frame) {
    const QWORD time = static_cast<QWORD>(frame * 10000000 / kFps);
    while (audio && block * 5000000ull <= time) {
      EXPECT_EQ(session.Write(0, block * 5000000ull,
                              AudioSamples(WAVE_FORMAT_PCM, 16, 44100, 2, block * 22050, 22050)),
                S_OK);
      ++block;
    }
    EXPECT_EQ(
        session.Write(videoInput, time, VideoFrame(kType, 12, video.width, video.height, frame)),
        S_OK);
  }
  EXPECT_EQ(session.writer()->EndWriting(), S_OK);
  return path;
}

std::string WriteVideo(const VideoSpec& video, double seconds, const std::string& name) {
  ComPtr<IWMProfile> profile = EmptyProfile();
  EXPECT_EQ(AddVideoStream(profile.Get(), video), S_OK);
  return Write(profile.Get(), false, video, seconds, name);
}

TEST(AsfHeader, QualityVbrStatesTheRateItReached) {
  VideoSpec spec;
  spec.width = 320;
  spec.height = 240;
  spec.bitrate = 100000;
  spec.vbr = true;
  spec.vbrQuality = 100;
  const InspectedFile file = InspectAsf(WriteVideo(spec, 4, "quality.wmv"));
  ASSERT_TRUE(file.header.read) << file.header.error;
  const test_support::InspectedStream* v = file.Video();
  const AsfStreamHeader* h = file.header.Stream(true);
  ASSERT_TRUE(v && h);
  const double measured = v->MeasuredBitRate();
  // Far above what was asked: a header that repeats the request is caught.
  ASSERT_GT(measured, 3.0 * spec.bitrate);
  EXPECT_NEAR(h->averageBitrate, measured, measured * 0.05);
  EXPECT_NEAR(h->dataBitrate, measured, measured * 0.05);
  EXPECT_NEAR(v->headerBitRate, measured, measured * 0.05);
  EXPECT_GE(h->peakBitrate, h->averageBitrate);
  EXPECT_GE(file.header.maxBitrate, h->peakBitrate);
  EXPECT_GT(h->largestObject, 0u);
}

struct WindowCase {
  const char* name;
  bool vbr;
  DWORD bufferWindow;
  std::optional<DWORD> peakBuffer;  // quality VBR held under twice the average
  DWORD expectedPeakWindow;
  DWORD expectedPreroll;  // the largest buffer window; the audio stream's is 3000 ms
};

class BufferWindows : public ::testing::TestWithParam<WindowCase> {};

TEST_P(BufferWindows, AreTheProfilesAndSetThePreroll) {
  const WindowCase& c = GetParam();
  ComPtr<IWMProfile> profile = EmptyProfile();
  AudioSpec audio;
  audio.formatIndex = FindAudioFormat(0, false, 0, 44100, 2, 128000);
  ASSERT_EQ(AddAudioStream(profile.Get(), audio), S_OK);
  VideoSpec video;
  video.bitrate = 300000;
  video.bufferWindow = c.bufferWindow;
  video.vbr = c.vbr;
  if (c.peakBuffer) {
    video.vbrQuality = 50;
    video.peakBitrate = 2 * video.bitrate;
    video.peakBuffer = c.peakBuffer;
  }
  ASSERT_EQ(AddVideoStream(profile.Get(), video), S_OK);
  const InspectedFile file =
      InspectAsf(Write(profile.Get(), true, video, 3, std::string(c.name) + ".wmv"));
  ASSERT_TRUE(file.header.read) << file.header.error;
  const AsfStreamHeader* v = file.header.Stream(true);
  const AsfStreamHeader* a = file.header.Stream(false);
  ASSERT_TRUE(v && a);
  EXPECT_EQ(v->bufferWindowMs, c.bufferWindow);
  EXPECT_EQ(v->peakBufferWindowMs, c.expectedPeakWindow);
  EXPECT_EQ(a->bufferWindowMs, 3000u);
  EXPECT_EQ(file.header.prerollMs, c.expectedPreroll);
  if (!c.vbr) {
    EXPECT_EQ(v->dataBitrate, video.bitrate);
  }
  EXPECT_GE(v->peakBitrate, v->dataBitrate);
  EXPECT_EQ(file.header.maxBitrate, v->peakBitrate + a->peakBitrate);
  // The preroll is taken off again when the file is read: the streams start at once (the video
  // after the audio encoder's delay).
  ASSERT_TRUE(file.Video() && file.Audio());
  EXPECT_NEAR(file.Audio()->startTime, 0, 0.001);
  EXPECT_LT(file.Video()->startTime, 0.1);
  EXPECT_EQ(file.Video()->decodeErrors, 0);
  EXPECT_EQ(file.Audio()->decodeErrors, 0);
}

INSTANTIATE_TEST_SUITE_P(Profiles, BufferWindows,
                         ::testing::Values(WindowCase{"cbr_short", false, 1000, {}, 1000, 3000},
                                           WindowCase{"cbr_long", false, 7000, {}, 7000, 7000},
                                           WindowCase{"vbr_peak", true, 2000, 9000, 9000, 3000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AsfHeader, FileFieldsAreTheFinalOnes) {
  VideoSpec spec;
  const std::time_t before = std::time(nullptr);
  const std::string path = WriteVideo(spec, 2, "final.wmv");
  const std::time_t after = std::time(nullptr);
  const InspectedFile file = InspectAsf(path);
  const AsfHeaderFields& h = file.header;
  ASSERT_TRUE(h.read) << h.error;
  EXPECT_GE(h.creationUnixTime, before - 1);
  EXPECT_LE(h.creationUnixTime, after + 1);
  EXPECT_EQ(h.fileSize, std::filesystem::file_size(path));
  ASSERT_GT(h.packetSize, 0u);
  EXPECT_GT(h.packets, 0u);
  EXPECT_LT(h.packets * h.packetSize, h.fileSize);
  ASSERT_TRUE(file.Video());
  EXPECT_EQ(file.Video()->packets, 50);
  EXPECT_NEAR(h.playDuration, 2.0 + h.prerollMs / 1000.0, 0.05);
  EXPECT_NEAR(file.duration, 2.0, 0.05);
}

TEST(AsfHeader, SeekingGoesThroughTheIndexToAKeyFrame) {
  VideoSpec spec;
  spec.keyFrameSeconds = 1;
  const std::string path = WriteVideo(spec, 8, "seek.wmv");
  const AsfHeaderFields h = test_support::ReadAsfHeader(path);
  ASSERT_TRUE(h.read) << h.error;
  // An entry a second over the play duration, preroll included.
  EXPECT_EQ(h.indexEntries, static_cast<uint32_t>(h.playDuration) + 1);
  const InspectedFile file = InspectAsf(path);
  ASSERT_NE(file.Video(), nullptr);
  const test_support::InspectedStream& video = *file.Video();
  for (double target : {1.5, 4.2, 7.0}) {
    const test_support::SeekLanding landing = test_support::SeekVideo(path, target);
    ASSERT_TRUE(landing.seeked) << target;
    EXPECT_TRUE(landing.keyFrame) << target;
    EXPECT_LE(landing.time, target + 0.001);
    // The index has an entry a second, naming the data packet of the last key frame at or
    // before its time; key frames also come at scene changes, so the spacing counts from the
    // entry's second. A packet may begin with an earlier frame than the one it was named for.
    bool named = false;
    for (size_t k = 0; k < video.keyFrameTimes.size(); ++k) {
      named |= video.keyFramePackets[k] == landing.packet &&
               video.keyFrameTimes[k] > std::floor(target) - spec.keyFrameSeconds - 0.05 &&
               video.keyFrameTimes[k] <= target + 0.001;
    }
    EXPECT_TRUE(named) << target << ": landed at " << landing.time;
    EXPECT_GT(landing.decodedFrames, 0) << target;
    EXPECT_EQ(landing.decodeErrors, 0) << target;
  }
}

// What MediaInfo prints for an --Inform template, without the line end; "" when it cannot run.
std::string MediaInfo(const std::string& inform, const std::string& path) {
  return CommandOutput("mediainfo --Inform='" + inform + "' '" + path + "' 2>/dev/null");
}

// Another reader of the format sees the same fields (mediainfo comes with scripts/install-deps).
TEST(AsfHeader, MediaInfoReadsTheSameFields) {
  ComPtr<IWMProfile> profile = EmptyProfile();
  AudioSpec audio;
  audio.formatIndex = FindAudioFormat(0, false, 0, 44100, 2, 128000);
  audio.language = u"fr-CA";
  ASSERT_EQ(AddAudioStream(profile.Get(), audio), S_OK);
  VideoSpec video;
  video.width = 320;
  video.height = 240;
  video.bitrate = 100000;
  video.vbr = true;
  video.vbrQuality = 100;
  video.language = u"zh-TW";
  ASSERT_EQ(AddVideoStream(profile.Get(), video), S_OK);
  const std::string path = Write(profile.Get(), true, video, 2, "mediainfo.wmv");
  const InspectedFile file = InspectAsf(path);
  ASSERT_TRUE(file.header.read) << file.header.error;
  ASSERT_TRUE(file.header.Stream(true) && file.Video());

  const std::string date = MediaInfo("General;%Encoded_Date%", path);
  ASSERT_FALSE(date.empty()) << "mediainfo did not run: scripts/install-deps installs it";
  char created[40];
  const std::time_t t = static_cast<std::time_t>(file.header.creationUnixTime);
  std::strftime(created, sizeof created, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&t));
  EXPECT_EQ(date, created);
  EXPECT_EQ(MediaInfo("Video;%BitRate%|%Language%", path),
            std::to_string(file.header.Stream(true)->averageBitrate) + "|zh-TW");
  EXPECT_EQ(MediaInfo("Audio;%Language%", path), "fr-CA");
  EXPECT_EQ(MediaInfo("General;%OverallBitRate_Maximum%", path),
            std::to_string(file.header.maxBitrate));
  const double measured = file.Video()->MeasuredBitRate();
  EXPECT_NEAR(std::stod(MediaInfo("Video;%BitRate%", path)), measured, measured * 0.05);
}

}  // namespace
}  // namespace wmf_test
