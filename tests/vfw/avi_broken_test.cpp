// Broken files give an error status, or what they still hold when only their end is lost: never a
// crash, a hang, a huge allocation or a read past a buffer (the sanitizers watch the last two).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/vfw/vfw_test_helpers.h"

namespace vfw_test {
namespace {

using avi_fixture::Breakage;
using avi_fixture::Index;

struct BrokenCase {
  const char* name;
  Index index;
  Breakage breakage;
  HRESULT expected;
};

void PrintTo(const BrokenCase& row, std::ostream* os) {
  *os << row.name;
}

class BrokenFiles : public AviFileTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenFiles, OpenFailsWithAnErrorStatus) {
  const BrokenCase& row = GetParam();
  avi_fixture::Stream video = avi_fixture::YuvVideo(MakeFourCC('Y', 'U', 'Y', '2'), 4, 2, 6);
  avi_fixture::Stream audio = avi_fixture::Audio(
      WAVE_FORMAT_PCM, avi_fixture::WaveRecord::kWaveFormatEx, 8000, 1, 16, 90, 30);
  const std::string path = PathOf("broken.avi");
  const avi_fixture::Layout layout = avi_fixture::WriteAvi(path, {video, audio}, {row.index, 2});
  avi_fixture::Break(path, layout, row.breakage);
  PAVIFILE file = reinterpret_cast<PAVIFILE>(uintptr_t{1});
  EXPECT_EQ(AVIFileOpenA(&file, path.c_str(), OF_SHARE_DENY_NONE, nullptr), row.expected);
  EXPECT_EQ(file, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, BrokenFiles,
    ::testing::Values(
        BrokenCase{"Empty", Index::kIdx1, Breakage::kEmpty, AVIERR_FILEREAD},
        BrokenCase{"NotRiff", Index::kIdx1, Breakage::kNotRiff, AVIERR_BADFORMAT},
        BrokenCase{"TruncatedHeaders", Index::kIdx1, Breakage::kTruncatedHeaders, AVIERR_FILEREAD},
        BrokenCase{"HeaderListPastRiff", Index::kIdx1, Breakage::kHeaderListPastRiff,
                   AVIERR_BADFORMAT},
        BrokenCase{"FormatMissing", Index::kIdx1, Breakage::kFormatMissing, AVIERR_BADFORMAT},
        BrokenCase{"StartHuge", Index::kIdx1, Breakage::kStartHuge, AVIERR_BADFORMAT},
        BrokenCase{"SuperIndexRepeated", Index::kOpenDml, Breakage::kSuperIndexRepeated,
                   AVIERR_BADFORMAT},
        BrokenCase{"SuperIndexCountHuge", Index::kOpenDml, Breakage::kSuperIndexCountHuge,
                   AVIERR_BADFORMAT},
        BrokenCase{"SuperIndexOutside", Index::kOpenDml, Breakage::kSuperIndexOutside,
                   AVIERR_BADFORMAT},
        BrokenCase{"IxBaseOutside", Index::kOpenDml, Breakage::kIxBaseOutside, AVIERR_BADFORMAT},
        BrokenCase{"IxCountHuge", Index::kOpenDml, Breakage::kIxCountHuge, AVIERR_BADFORMAT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AviFileTest, StreamHeaderTooShortIsABadFormat) {
  avi_fixture::Stream video = avi_fixture::RgbVideo(2, 2, 24, 2);
  video.headerSize = 40;
  const std::string path = PathOf("short-strh.avi");
  avi_fixture::WriteAvi(path, {video});
  PAVIFILE file = nullptr;
  EXPECT_EQ(AVIFileOpenA(&file, path.c_str(), OF_SHARE_DENY_NONE, nullptr), AVIERR_BADFORMAT);
}

// Values the reader does not need stay the caller's business: they are passed on, not refused.
TEST_F(AviFileTest, AbsurdRatesAndLengthsInHeadersArePassedOn) {
  avi_fixture::Stream video = avi_fixture::RgbVideo(2, 2, 24, 2);
  video.scale = 0;
  video.rate = 0;
  video.headerLength = 0xFFFFFFFFu;
  PAVISTREAM stream = WriteAndOpen({video}, streamtypeVIDEO);
  ASSERT_NE(stream, nullptr);
  const AVISTREAMINFOA info = InfoOf(stream);
  EXPECT_EQ(info.dwScale, 0u);
  EXPECT_EQ(info.dwRate, 0u);
  EXPECT_EQ(info.dwLength, 2u);
  EXPECT_EQ(ReadSamples(stream, 1, 1), video.chunks[1]);
}

// Files cut short or with an index reaching past their end open with the chunks that are there,
// as FFmpeg's reader salvages them, and are reported as damaged.
struct SalvagedCase {
  const char* name;
  Index index;
  Breakage breakage;
  LONG videoFrames;
  LONG audioSamples;
};

void PrintTo(const SalvagedCase& row, std::ostream* os) {
  *os << row.name;
}

class SalvagedFiles : public AviFileTest, public ::testing::WithParamInterface<SalvagedCase> {};

TEST_P(SalvagedFiles, OpenWithWhatTheyHold) {
  const SalvagedCase& row = GetParam();
  avi_fixture::Stream video = avi_fixture::YuvVideo(MakeFourCC('Y', 'U', 'Y', '2'), 4, 2, 6);
  avi_fixture::Stream audio = avi_fixture::Audio(
      WAVE_FORMAT_PCM, avi_fixture::WaveRecord::kWaveFormatEx, 8000, 1, 16, 90, 30);
  const std::string path = PathOf("damaged.avi");
  const avi_fixture::Layout layout = avi_fixture::WriteAvi(path, {video, audio}, {row.index, 2});
  avi_fixture::Break(path, layout, row.breakage);
  ::testing::internal::CaptureStderr();
  PAVIFILE file = Open(path);
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(file, nullptr);
  EXPECT_NE(log.find("is damaged"), std::string::npos) << log;
  PAVISTREAM videoStream = Stream(file, streamtypeVIDEO);
  ASSERT_NE(videoStream, nullptr);
  EXPECT_EQ(AVIStreamLength(videoStream), row.videoFrames);
  PAVISTREAM audioStream = Stream(file, streamtypeAUDIO);
  ASSERT_NE(audioStream, nullptr);
  EXPECT_EQ(AVIStreamLength(audioStream), row.audioSamples);
  // Every chunk that is listed can be read.
  std::vector<BYTE> buffer(4096);
  for (LONG i = 0; i < row.videoFrames; ++i) {
    LONG bytes = 0;
    EXPECT_EQ(AVIStreamRead(videoStream, i, 1, buffer.data(), static_cast<LONG>(buffer.size()),
                            &bytes, nullptr),
              AVIERR_OK)
        << "frame " << i;
    EXPECT_EQ(bytes, 16);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, SalvagedFiles,
    ::testing::Values(
        SalvagedCase{"TruncatedData", Index::kIdx1, Breakage::kTruncatedData, 0, 0},
        SalvagedCase{"TruncatedOpenDml", Index::kOpenDml, Breakage::kTruncatedData, 0, 0},
        SalvagedCase{"RiffSizeHuge", Index::kIdx1, Breakage::kRiffSizeHuge, 6, 90},
        SalvagedCase{"ChunkPastListScanned", Index::kNone, Breakage::kChunkPastList, 0, 0},
        SalvagedCase{"ChunkPastListIndexed", Index::kIdx1, Breakage::kChunkPastList, 0, 0},
        SalvagedCase{"Idx1OffsetOutside", Index::kIdx1, Breakage::kIdx1OffsetOutside, 6, 60},
        SalvagedCase{"Idx1AbsoluteOffsetOutside", Index::kIdx1Absolute,
                     Breakage::kIdx1OffsetOutside, 6, 60},
        SalvagedCase{"Idx1SizeOutside", Index::kIdx1, Breakage::kIdx1SizeOutside, 6, 60}),
    [](const auto& info) { return std::string(info.param.name); });

// A file cut in half gives the frames before the cut: from a scan of what is left of `movi` when
// the index at the end is lost, or for OpenDML from the `ix##` chunks (one at the end of each
// RIFF's `movi`) that lie whole before the cut.
TEST_F(AviFileTest, FileCutInHalfGivesTheFramesBeforeTheCut) {
  for (const Index index : {Index::kIdx1, Index::kOpenDml}) {
    SCOPED_TRACE(index);
    avi_fixture::Stream video = avi_fixture::RgbVideo(16, 8, 24, 12);
    const std::string path = PathOf("half.avi");
    const avi_fixture::Layout layout = avi_fixture::WriteAvi(path, {video}, {index, 3});
    const uint64_t cut = layout.fileSize / 2;
    std::filesystem::resize_file(path, cut);
    const uint64_t chunkBytes = 8 + video.chunks[0].size();
    LONG whole = 0;
    if (index == Index::kOpenDml) {
      for (const uint64_t ix : layout.ix)
        whole += ix + 8 + 24 + 3 * 8 <= cut ? 3 : 0;
    } else {
      for (const uint64_t chunk : layout.chunks[0])
        whole += chunk + chunkBytes <= cut ? 1 : 0;
    }
    ASSERT_GT(whole, 2);
    ASSERT_LT(whole, 12);
    ::testing::internal::CaptureStderr();
    PAVIFILE file = Open(path);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(file, nullptr);
    EXPECT_NE(log.find("is damaged"), std::string::npos) << log;
    PAVISTREAM stream = Stream(file, streamtypeVIDEO);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(AVIStreamLength(stream), whole);
    std::vector<BYTE> frame(video.chunks[0].size());
    for (LONG i = 0; i < whole; ++i) {
      LONG bytes = 0;
      ASSERT_EQ(AVIStreamRead(stream, i, 1, frame.data(), static_cast<LONG>(frame.size()), &bytes,
                              nullptr),
                AVIERR_OK);
      EXPECT_TRUE(frame == video.chunks[i]) << "frame " << i;
    }
  }
}

// Puts `hole` zero bytes (a hole in a sparse file) and then `garbage` at `at` in the file, and
// grows the size fields at `sizeFields` (RIFF, LIST or chunk sizes before `at`) to match.
void Insert(const std::string& path, uint64_t at, uint64_t hole, const std::vector<BYTE>& garbage,
            const std::vector<uint64_t>& sizeFields) {
  std::vector<BYTE> bytes(std::filesystem::file_size(path));
  {
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const DWORD grown = static_cast<DWORD>(hole + garbage.size());
  for (const uint64_t field : sizeFields) {
    DWORD size = 0;
    std::memcpy(&size, bytes.data() + field, 4);
    size += grown;
    std::memcpy(bytes.data() + field, &size, 4);
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(at));
  out.seekp(static_cast<std::streamoff>(at + hole));
  out.write(reinterpret_cast<const char*>(garbage.data()),
            static_cast<std::streamsize>(garbage.size()));
  out.write(reinterpret_cast<const char*>(bytes.data() + at),
            static_cast<std::streamsize>(bytes.size() - at));
}

// Zeros and garbage where the scan of `movi` (a file without an index) or the index expect
// chunks: the reader passes them in large steps and finds every frame after them.
TEST_F(AviFileTest, ZerosAndGarbageInsideTheDataOrTheIndexArePassed) {
  const std::vector<BYTE> garbage = {0x13, 0x37, 0xFF, 0x01, 'x', 'y', 0, 9, 0xAA, 0x55};
  for (const Index index : {Index::kNone, Index::kIdx1}) {
    SCOPED_TRACE(index);
    avi_fixture::Stream video = avi_fixture::RgbVideo(16, 8, 24, 6);
    const std::string path = PathOf("holes.avi");
    const avi_fixture::Layout layout = avi_fixture::WriteAvi(path, {video}, {index});
    if (index == Index::kNone) {
      Insert(path, layout.chunks[0][3], uint64_t{256} << 20, garbage, {4, layout.movi[0] + 4});
    } else {
      // Zero entries only: they name no stream.
      Insert(path, layout.idx1 + 8, uint64_t{256} << 20, {}, {4, layout.idx1 + 4});
    }
    ::testing::internal::CaptureStderr();
    PAVIFILE file = Open(path);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(log.find("is damaged") != std::string::npos, index == Index::kNone) << log;
    PAVISTREAM stream = Stream(file, streamtypeVIDEO);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(AVIStreamLength(stream), 6);
    std::vector<BYTE> frame(video.chunks[0].size());
    for (LONG i = 0; i < 6; ++i) {
      LONG read = 0;
      ASSERT_EQ(AVIStreamRead(stream, i, 1, frame.data(), static_cast<LONG>(frame.size()), &read,
                              nullptr),
                AVIERR_OK);
      EXPECT_TRUE(frame == video.chunks[i]) << "frame " << i;
    }
  }
}

}  // namespace
}  // namespace vfw_test
