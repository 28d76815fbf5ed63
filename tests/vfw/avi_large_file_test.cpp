// Files of several GiB: OpenDML indexes with 64-bit offsets, shown on a sparse file whose media
// data sits past 4 and 6 GiB while only a few kilobytes are written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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

// An `ix##` chunk of nearly 2 GiB of zeros claims 268 million (valid, empty) entries while the
// file holds a few kilobytes on disk: refused before they are read, never held in memory.
TEST_F(AviFileTest, SparseIndexClaimingBillionsOfEntriesIsRefused) {
  const avi_fixture::Stream video = avi_fixture::YuvVideo(MakeFourCC('Y', 'U', 'Y', '2'), 4, 2, 3);
  const std::string path = PathOf("sparse-index.avi");
  const avi_fixture::Layout layout =
      avi_fixture::WriteAvi(path, {video}, {avi_fixture::Index::kOpenDml, 10});
  const uint64_t ix = layout.fileSize + (layout.fileSize & 1);
  constexpr DWORD kSize = 0x7FFFFF00u;
  struct {
    DWORD id = MakeFourCC('i', 'x', '0', '0');
    DWORD size = kSize;
    WORD longsPerEntry = 2;
    BYTE subType = 0;
    BYTE type = 1;
    DWORD entries = (kSize - 24) / 8;
    DWORD chunkId = MakeFourCC('0', '0', 'd', 'c');
  } header;
  const uint64_t superEntry = layout.indx[0] + 8 + 24;
  const int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(pwrite(fd, &header, sizeof(header), static_cast<off_t>(ix)), sizeof(header));
  EXPECT_EQ(ftruncate(fd, static_cast<off_t>(ix + 8 + kSize)), 0);
  EXPECT_EQ(pwrite(fd, &ix, sizeof(ix), static_cast<off_t>(superEntry)), sizeof(ix));
  close(fd);

  PAVIFILE file = nullptr;
  EXPECT_EQ(AVIFileOpenA(&file, path.c_str(), OF_SHARE_DENY_NONE, nullptr), AVIERR_BADFORMAT);
}

}  // namespace
}  // namespace vfw_test
