// Files of several GiB: OpenDML indexes with 64-bit offsets, shown on a sparse file whose media
// data sits past 4 and 6 GiB while only a few kilobytes are written.
#include <gtest/gtest.h>

#include "tests/vfw/vfw_test_helpers.h"

namespace vfw_test {
namespace {

TEST_F(AviFileTest, OpenDmlIndexesReachPastFourGibibytes) {
  constexpr uint64_t kGap = 0xC0000000u;  // 3 GiB hole before the data of each RIFF AVIX
  const avi_fixture::Stream video = avi_fixture::YuvVideo(MakeFourCC('Y', 'U', 'Y', '2'), 4, 2, 6);
  const avi_fixture::Stream audio = avi_fixture::Audio(
      WAVE_FORMAT_PCM, avi_fixture::WaveRecord::kWaveFormatEx, 8000, 1, 16, 60, 10);
  const std::string path = PathOf("large.avi");
  const avi_fixture::Layout layout =
      avi_fixture::WriteAvi(path, {video, audio}, {avi_fixture::Index::kOpenDml, 2, kGap});
  ASSERT_EQ(layout.riff.size(), 3u);
  ASSERT_GT(layout.chunks[0].back(), 2 * kGap);
  ASSERT_GT(layout.ix.back(), uint64_t{6} << 30);

  PAVIFILE file = Open(path);
  ASSERT_NE(file, nullptr);
  PAVISTREAM frames = Stream(file, streamtypeVIDEO);
  ASSERT_EQ(AVIStreamLength(frames), 6);
  for (LONG f = 0; f < 6; ++f)
    EXPECT_EQ(ReadSamples(frames, f, 1), video.chunks[static_cast<size_t>(f)]) << "frame " << f;
  PAVISTREAM sound = Stream(file, streamtypeAUDIO);
  EXPECT_EQ(ReadSamples(sound, 0, 60), avi_fixture::Payload(audio));
  // Samples 15..44 span the three RIFFs.
  const avi_fixture::Bytes all = avi_fixture::Payload(audio);
  EXPECT_EQ(ReadSamples(sound, 15, 30), Bytes(all.begin() + 30, all.begin() + 90));
}

}  // namespace
}  // namespace vfw_test
