// Files written through the writer, read back by the output inspector.
#include <gtest/gtest.h>

#include "tests/support/asf_inspector.h"
#include "tests/wmf/wmf_fixture.h"

namespace wmf_test {
namespace {

using test_support::InspectAsf;
using test_support::InspectedFile;

constexpr QWORD kSecond = 10000000;

// Feeds `seconds` of audio in half-second blocks and video frame by frame, in time order, as the
// engine does.
HRESULT WriteClip(WriterSession& session, int audioInput, int videoInput, double seconds,
                  const GUID& videoType = WMMEDIASUBTYPE_RGB24, int bitCount = 24, int width = 176,
                  int height = 144, double fps = 25) {
  const int rate = 44100;
  const int block = rate / 2;
  const int frames = static_cast<int>(seconds * fps);
  const int blocks = static_cast<int>(seconds * 2);
  int frame = 0;
  int audioBlock = 0;
  while (frame < frames || audioBlock < blocks) {
    const QWORD videoTime = static_cast<QWORD>(frame * kSecond / fps);
    const QWORD audioTime = static_cast<QWORD>(audioBlock) * kSecond / 2;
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
      break;
    }
    if (FAILED(hr))
      return hr;
  }
  return S_OK;
}

TEST(WriterOutput, AudioAndVideoFileReadsBack) {
  ComPtr<IWMProfile> profile = EmptyProfile();
  AudioSpec audio;
  audio.formatIndex = FindAudioFormat(0, false, 0, 44100, 2, 128000);
  ASSERT_GE(audio.formatIndex, 0u);
  ASSERT_EQ(AddAudioStream(profile.Get(), audio), S_OK);
  ASSERT_EQ(AddVideoStream(profile.Get(), VideoSpec{}), S_OK);
  WriterSession session;
  const std::string path = TempPath("av.wmv");
  ASSERT_EQ(session.Setup(profile.Get(),
                          {AudioInputType(WAVE_FORMAT_PCM, 16, 44100, 2),
                           VideoInputType(WMMEDIASUBTYPE_RGB24, 24, 176, 144)},
                          path),
            S_OK);
  ASSERT_EQ(session.writer()->BeginWriting(), S_OK);
  ASSERT_EQ(WriteClip(session, 0, 1, 2.0), S_OK);
  ASSERT_EQ(session.writer()->EndWriting(), S_OK);

  InspectedFile file = InspectAsf(path);
  ASSERT_TRUE(file.opened) << file.error;
  EXPECT_EQ(file.formatName, "asf");
  ASSERT_EQ(file.streams.size(), 2u);
  const auto* v = file.Video();
  const auto* a = file.Audio();
  ASSERT_TRUE(v && a);
  EXPECT_EQ(v->codecName, "wmv2");
  EXPECT_EQ(v->width, 176);
  EXPECT_EQ(v->height, 144);
  EXPECT_EQ(v->decodedFrames, 50);
  EXPECT_EQ(v->decodeErrors, 0);
  EXPECT_NEAR(v->Duration(), 2.0, 0.05);
  EXPECT_EQ(a->codecName, "wmav2");
  EXPECT_EQ(a->sampleRate, 44100);
  EXPECT_EQ(a->channels, 2);
  EXPECT_EQ(a->decodeErrors, 0);
  EXPECT_NEAR(a->Duration(), 2.0, 0.1);
  EXPECT_NEAR(file.duration, 2.0, 0.15);
  // Red above, blue below: V (red difference) high at the top, U (blue difference) at the bottom.
  EXPECT_GT(v->top.v, 170);
  EXPECT_GT(v->bottom.u, 170);
}

}  // namespace
}  // namespace wmf_test
