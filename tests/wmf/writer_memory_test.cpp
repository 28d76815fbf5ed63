// The writer keeps nothing per sample: its queues are bounded, and a stream that falls silent
// does not hold the others back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/asf_inspector.h"
#include "tests/wmf/wmf_fixture.h"

namespace wmf_test {
namespace {

// How many references besides ours a buffer has.
ULONG OtherReferences(INSSBuffer* sample) {
  sample->AddRef();
  return sample->Release() - 1;
}

TEST(WriterMemory, SamplesAreReleasedOnceEncoded) {
  ComPtr<IWMProfile> profile = EmptyProfile();
  ASSERT_EQ(AddVideoStream(profile.Get(), VideoSpec{}), S_OK);
  WriterSession session;
  const std::string path = TempPath("held.wmv");
  ASSERT_EQ(session.Setup(profile.Get(), {VideoInputType(WMMEDIASUBTYPE_I420, 12, 176, 144)}, path),
            S_OK);
  ASSERT_EQ(session.writer()->BeginWriting(), S_OK);
  std::vector<ComPtr<INSSBuffer>> samples;
  ULONG mostHeld = 0;
  for (int i = 0; i < 200; ++i) {
    samples.push_back(Sample(session.writer(), VideoFrame(WMMEDIASUBTYPE_I420, 12, 176, 144, i)));
    ASSERT_EQ(session.writer()->WriteSample(0, i * 400000ull, 0, samples.back().Get()), S_OK);
    ULONG held = 0;
    for (const auto& s : samples)
      held += OtherReferences(s.Get()) > 0 ? 1 : 0;
    mostHeld = std::max(mostHeld, held);
  }
  ASSERT_EQ(session.writer()->EndWriting(), S_OK);
  // The queue's room (4), the frame being converted (1), the frames waiting for the encoder (2),
  // the one being encoded (1) and the two the encoder may keep as references while it works,
  // whatever the length of the input: a 4:2:0 frame at the output size goes on as the sample
  // itself, so all of these are samples (no converted copies are held instead).
  EXPECT_LE(mostHeld, 10u);
  for (const auto& s : samples)
    EXPECT_EQ(OtherReferences(s.Get()), 0u);
}

TEST(WriterMemory, ReleasedSamplesAreReusedForTheNextOfTheirSize) {
  ComPtr<IWMWriter> writer;
  ASSERT_EQ(WMCreateWriter(nullptr, writer.ReleaseAndGetAddressOf()), S_OK);
  const auto bufferOf = [](INSSBuffer* sample) {
    BYTE* data = nullptr;
    sample->GetBuffer(&data);
    return data;
  };
  ComPtr<INSSBuffer> first;
  ASSERT_EQ(writer->AllocateSample(152064, first.ReleaseAndGetAddressOf()), S_OK);
  BYTE* const memory = bufferOf(first.Get());
  first.Reset();
  // The same size again takes the released memory, with its own lengths.
  ComPtr<INSSBuffer> second;
  ASSERT_EQ(writer->AllocateSample(152064, second.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(bufferOf(second.Get()), memory);
  DWORD length = 0;
  second->GetMaxLength(&length);
  EXPECT_EQ(length, 152064u);
  // A buffer in use is never handed out twice, and one far larger is not taken for a small
  // sample.
  ComPtr<INSSBuffer> third;
  ASSERT_EQ(writer->AllocateSample(152064, third.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_NE(bufferOf(third.Get()), memory);
  second.Reset();
  ComPtr<INSSBuffer> small;
  ASSERT_EQ(writer->AllocateSample(4096, small.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_NE(bufferOf(small.Get()), memory);
  small->GetMaxLength(&length);
  EXPECT_EQ(length, 4096u);
  // Samples may outlive their writer.
  writer.Reset();
  EXPECT_EQ(third->SetLength(100), S_OK);
}

struct SilentCase {
  const char* name;
  double audioSeconds;
  double videoSeconds;
};

class SilentStream : public ::testing::TestWithParam<SilentCase> {};

TEST_P(SilentStream, TheFileKeepsGrowing) {
  const SilentCase& c = GetParam();
  ComPtr<IWMProfile> profile = EmptyProfile();
  AudioSpec audio;
  audio.formatIndex = FindAudioFormat(0, false, 0, 44100, 2, 320000);
  ASSERT_EQ(AddAudioStream(profile.Get(), audio), S_OK);
  VideoSpec video;
  video.bitrate = 320000;
  ASSERT_EQ(AddVideoStream(profile.Get(), video), S_OK);
  WriterSession session;
  const std::string path = TempPath(std::string(c.name) + ".wmv");
  ASSERT_EQ(session.Setup(profile.Get(),
                          {AudioInputType(WAVE_FORMAT_PCM, 16, 44100, 2),
                           VideoInputType(WMMEDIASUBTYPE_I420, 12, 176, 144)},
                          path),
            S_OK);
  ASSERT_EQ(session.writer()->BeginWriting(), S_OK);
  const int frames = static_cast<int>(c.videoSeconds * 25);
  const int blocks = static_cast<int>(c.audioSeconds * 2);
  int frame = 0, block = 0;
  while (frame < frames || block < blocks) {
    const QWORD videoTime = frame * 400000ull;
    const QWORD audioTime = block * 5000000ull;
    if (block < blocks && (frame >= frames || audioTime <= videoTime)) {
      ASSERT_EQ(session.Write(0, audioTime,
                              AudioSamples(WAVE_FORMAT_PCM, 16, 44100, 2, block * 22050, 22050)),
                S_OK);
      ++block;
    } else {
      ASSERT_EQ(session.Write(1, videoTime, VideoFrame(WMMEDIASUBTYPE_I420, 12, 176, 144, frame)),
                S_OK);
      ++frame;
    }
  }
  const auto before = std::filesystem::file_size(path);
  ASSERT_EQ(session.writer()->EndWriting(), S_OK);
  const auto after = std::filesystem::file_size(path);
  // Only the file's output buffer (256 KiB) and the last seconds of the silent stream's span
  // may wait for the end.
  EXPECT_GT(after, 600000u);
  EXPECT_GT(before + 256 * 1024 + 200000, after)
      << before << " of " << after << " bytes written before the end";
  test_support::InspectedFile file = test_support::InspectAsf(path);
  ASSERT_TRUE(file.Audio() && file.Video());
  EXPECT_NEAR(file.Audio()->Duration(), c.audioSeconds, 0.1);
  EXPECT_NEAR(file.Video()->Duration(), c.videoSeconds, 0.05);
  EXPECT_EQ(file.Video()->decodeErrors, 0);
  EXPECT_EQ(file.Audio()->decodeErrors, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SilentStream,
                         ::testing::Values(SilentCase{"audio_ends_early", 1, 16},
                                           SilentCase{"video_ends_early", 16, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wmf_test
