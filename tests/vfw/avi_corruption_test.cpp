// Every byte of a small file's headers and indexes, set in turn to values that break sizes,
// offsets and counts, leaves a file that either opens and reads through or fails to open with an
// error status. The sanitizers catch any read past a buffer on the way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/vfw/vfw_test_helpers.h"

namespace vfw_test {
namespace {

bool InPayload(const avi_fixture::Layout& layout, const std::vector<avi_fixture::Stream>& streams,
               uint64_t pos) {
  for (size_t s = 0; s < streams.size(); ++s) {
    for (size_t k = 0; k < layout.chunks[s].size(); ++k) {
      const uint64_t data = layout.chunks[s][k] + 8;
      if (pos >= data && pos < data + streams[s].chunks[k].size())
        return true;
    }
  }
  return false;
}

// Reads every stream to its end in convenient steps.
void ReadEverything(PAVIFILE file) {
  for (LONG index = 0;; ++index) {
    PAVISTREAM stream = nullptr;
    if (AVIFileGetStream(file, &stream, 0, index) != AVIERR_OK)
      return;
    LONG size = 0;
    EXPECT_EQ(AVIStreamReadFormat(stream, 0, nullptr, &size), AVIERR_OK);
    const LONG end = AVIStreamStart(stream) + AVIStreamLength(stream);
    for (LONG pos = AVIStreamStart(stream); pos < end;) {
      LONG bytes = 0;
      LONG samples = 0;
      ASSERT_EQ(AVIStreamRead(stream, pos, AVISTREAMREAD_CONVENIENT, nullptr, 0, &bytes, &samples),
                AVIERR_OK);
      Bytes buffer(static_cast<size_t>(bytes));
      ASSERT_EQ(AVIStreamRead(stream, pos, AVISTREAMREAD_CONVENIENT, buffer.data(), bytes, &bytes,
                              &samples),
                AVIERR_OK);
      ASSERT_GT(samples, 0);
      pos += samples;
    }
    AVIStreamRelease(stream);
  }
}

class CorruptedBytes : public AviFileTest,
                       public ::testing::WithParamInterface<avi_fixture::Index> {};

TEST_P(CorruptedBytes, OpenAndReadEndInAStatus) {
  avi_fixture::Stream video = avi_fixture::YuvVideo(MakeFourCC('Y', 'U', 'Y', '2'), 4, 2, 4);
  video.chunks[1].clear();
  const std::vector<avi_fixture::Stream> streams = {
      video, avi_fixture::Audio(WAVE_FORMAT_PCM, avi_fixture::WaveRecord::kWaveFormatEx, 8000, 1,
                                16, 40, 15)};
  const std::string path = PathOf("corrupt.avi");
  const avi_fixture::Layout layout = avi_fixture::WriteAvi(path, streams, {GetParam(), 2, 0, true});
  const int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  size_t opened = 0;
  size_t refused = 0;
  for (uint64_t pos = 0; pos < layout.fileSize; ++pos) {
    if (InPayload(layout, streams, pos))
      continue;
    BYTE original = 0;
    ASSERT_EQ(pread(fd, &original, 1, static_cast<off_t>(pos)), 1);
    for (const BYTE value : {BYTE{0x00}, BYTE{0x7F}, BYTE{0xFF}, BYTE(original ^ 0x01)}) {
      ASSERT_EQ(pwrite(fd, &value, 1, static_cast<off_t>(pos)), 1);
      PAVIFILE file = nullptr;
      const HRESULT hr = AVIFileOpenA(&file, path.c_str(), OF_SHARE_DENY_NONE, nullptr);
      if (hr == AVIERR_OK) {
        ++opened;
        ReadEverything(file);
        AVIFileRelease(file);
      } else {
        ++refused;
        ASSERT_TRUE(hr == AVIERR_BADFORMAT || hr == AVIERR_FILEREAD)
            << "byte " << pos << " = " << int{value} << ": 0x" << std::hex << hr;
      }
      if (HasFatalFailure())
        FAIL() << "byte " << pos << " = " << int{value};
    }
    ASSERT_EQ(pwrite(fd, &original, 1, static_cast<off_t>(pos)), 1);
  }
  close(fd);
  // Both outcomes occur: the corruptions reach the checks and the tolerated fields alike.
  EXPECT_GT(opened, 0u);
  EXPECT_GT(refused, 0u);
}

INSTANTIATE_TEST_SUITE_P(Indexes, CorruptedBytes,
                         ::testing::Values(avi_fixture::Index::kIdx1, avi_fixture::Index::kNone,
                                           avi_fixture::Index::kOpenDml),
                         IndexName);

}  // namespace
}  // namespace vfw_test
