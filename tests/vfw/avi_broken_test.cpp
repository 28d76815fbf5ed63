// Broken files give an error status: never a crash, a hang, a huge allocation or a read past a
// buffer (the sanitizers watch the last two).
#include <gtest/gtest.h>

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
        BrokenCase{"TruncatedData", Index::kIdx1, Breakage::kTruncatedData, AVIERR_FILEREAD},
        BrokenCase{"TruncatedOpenDml", Index::kOpenDml, Breakage::kTruncatedData, AVIERR_FILEREAD},
        BrokenCase{"RiffSizeHuge", Index::kIdx1, Breakage::kRiffSizeHuge, AVIERR_FILEREAD},
        BrokenCase{"HeaderListPastRiff", Index::kIdx1, Breakage::kHeaderListPastRiff,
                   AVIERR_BADFORMAT},
        BrokenCase{"ChunkPastListScanned", Index::kNone, Breakage::kChunkPastList,
                   AVIERR_BADFORMAT},
        BrokenCase{"ChunkPastListIndexed", Index::kIdx1, Breakage::kChunkPastList,
                   AVIERR_BADFORMAT},
        BrokenCase{"Idx1OffsetOutside", Index::kIdx1, Breakage::kIdx1OffsetOutside,
                   AVIERR_BADFORMAT},
        BrokenCase{"Idx1AbsoluteOffsetOutside", Index::kIdx1Absolute, Breakage::kIdx1OffsetOutside,
                   AVIERR_BADFORMAT},
        BrokenCase{"Idx1SizeOutside", Index::kIdx1, Breakage::kIdx1SizeOutside, AVIERR_BADFORMAT},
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

}  // namespace
}  // namespace vfw_test
