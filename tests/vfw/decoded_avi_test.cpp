// AVI files with compressed streams, made by FFmpeg's command line: served decoded, with the
// stored frame count and rate, frame for frame and sample for sample as FFmpeg decodes them.
#include <gtest/gtest.h>

#include "tests/support/media_fixture.h"
#include "tests/vfw/served_media_checks.h"

namespace vfw_test {
namespace {

constexpr DWORD kYv12 = MakeFourCC('Y', 'V', '1', '2');
constexpr DWORD kYuy2 = MakeFourCC('Y', 'U', 'Y', '2');

struct CompressedCase {
  const char* name;
  const char* size;
  const char* rate;
  DWORD rateNumerator;
  DWORD rateDenominator;
  const char* duration;
  const char* options;  // ffmpeg's output options
  DWORD servedVideo;    // the served video's compression
  bool audioCompressed;
};

// Small sizes and short durations; DV only knows its broadcast sizes.
const CompressedCase kCases[] = {
    {"Mpeg4Mp3", "96x64", "25", 25, 1, "1", "-c:v mpeg4 -c:a libmp3lame", kYv12, true},
    {"MjpegPcm", "96x64", "25", 25, 1, "1", "-c:v mjpeg -c:a pcm_s16le", kYv12, false},
    {"H264BFramesAac", "96x64", "25", 25, 1, "1",
     "-c:v libx264 -preset veryfast -bf 3 -g 12 -c:a aac", kYv12, true},
    {"DvPcm", "720x576", "25", 25, 1, "0.4",
     "-c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ar 48000", kYv12, false},
    {"HuffyuvAc3", "96x64", "25", 25, 1, "1", "-c:v huffyuv -c:a ac3", kYuy2, true},
    {"HuffyuvRgbMp2", "96x64", "30000/1001", 30000, 1001, "1",
     "-c:v huffyuv -pix_fmt rgb24 -c:a mp2", BI_RGB, true},
    {"Ffv1", "96x64", "25", 25, 1, "1", "-c:v ffv1 -g 8 -c:a pcm_s16le", kYv12, false},
};

class CompressedAvi : public AviFileTest, public ::testing::WithParamInterface<CompressedCase> {};

TEST_P(CompressedAvi, ServesWhatFfmpegDecodes) {
  const CompressedCase& c = GetParam();
  const std::string path = PathOf("source.avi");
  ASSERT_TRUE(ffmpeg_cli::Run(std::string("-f lavfi -i testsrc2=size=") + c.size +
                              ":rate=" + c.rate + ":duration=" + c.duration +
                              " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" +
                              c.duration + " -ac 2 " + c.options + " '" + path + "'"));
  PAVIFILE file = Open(path);
  ASSERT_NE(file, nullptr);
  PAVISTREAM video = Stream(file, streamtypeVIDEO);
  PAVISTREAM audio = Stream(file, streamtypeAUDIO);
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);

  const BITMAPINFOHEADER header = BitmapOf(video);
  EXPECT_EQ(header.biCompression, c.servedVideo);
  const AVISTREAMINFOA info = InfoOf(video);
  EXPECT_EQ(uint64_t{info.dwRate} * c.rateDenominator, uint64_t{info.dwScale} * c.rateNumerator);
  EXPECT_EQ(info.dwSuggestedBufferSize, header.biSizeImage);
  ExpectFramesAsFfmpegDecodes(video, path);

  const Bytes audioFormat = FormatOf(audio);
  WORD tag = 0;
  ASSERT_GE(audioFormat.size(), sizeof tag);
  std::memcpy(&tag, audioFormat.data(), sizeof tag);
  EXPECT_EQ(tag, WAVE_FORMAT_PCM);
  if (c.audioCompressed)
    ExpectAudioAsFfmpegDecodes(audio, path);
}

INSTANTIATE_TEST_SUITE_P(FfmpegCli, CompressedAvi, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vfw_test
