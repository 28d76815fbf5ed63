// AVI files with compressed streams, made by FFmpeg's command line: served decoded, with the
// stored frame count and rate, frame for frame and sample for sample as FFmpeg decodes them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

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
    // Odd sizes: chroma rounded up, RGB rows padded to four bytes.
    {"MjpegOddSize", "95x63", "25", 25, 1, "1", "-c:v mjpeg -c:a pcm_s16le", kYv12, false},
    {"Ffv1RgbOddSize", "95x63", "25", 25, 1, "1", "-c:v ffv1 -pix_fmt bgr0 -c:a pcm_s16le", BI_RGB,
     false},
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

// FFmpeg's AVI muxer writes a frame left out as an empty chunk: it shows the frame before it, and
// the frames after it keep their numbers.
TEST_F(AviFileTest, DroppedFramesOfACompressedStreamRepeatTheFrameBefore) {
  const std::string path = PathOf("dropped.avi");
  vantrel_test::MediaSpec spec;
  spec.format = "avi";
  spec.video_codec = AV_CODEC_ID_MPEG4;
  spec.frames = 30;
  spec.gop = 10;
  spec.dropped_every = 7;
  spec.dropped_offset = 3;
  vantrel_test::WriteMedia(path, spec);
  PAVIFILE file = Open(path);
  ASSERT_NE(file, nullptr);
  PAVISTREAM video = Stream(file, streamtypeVIDEO);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(AVIStreamLength(video), 30);
  const BITMAPINFOHEADER header = BitmapOf(video);
  EXPECT_EQ(ServedMd5(video, header, 3), ServedMd5(video, header, 2));
  EXPECT_NE(ServedMd5(video, header, 4), ServedMd5(video, header, 3));
  ExpectFramesAsFfmpegDecodes(video, path);
}

// A stream whose data its decoder cannot read is left as stored, for the caller to refuse.
TEST_F(AviFileTest, UndecodableCompressedStreamStaysAsStored) {
  const DWORD h264 = MakeFourCC('H', '2', '6', '4');
  ::testing::internal::CaptureStderr();
  PAVISTREAM video = WriteAndOpen({avi_fixture::YuvVideo(h264, 16, 16, 4)}, streamtypeVIDEO);
  const std::string message = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(BitmapOf(video).biCompression, h264);
  EXPECT_EQ(AVIStreamLength(video), 4);
  EXPECT_NE(message.find("cannot be decoded"), std::string::npos) << message;
}

// Damaged data in the middle of the streams: every frame and sample is still served, without a
// failed read (the decoders go on from the next frame they can read).
TEST_F(AviFileTest, DamagedCompressedDataIsServedToTheEnd) {
  const std::string whole = PathOf("whole.avi");
  ASSERT_TRUE(
      ffmpeg_cli::Run("-f lavfi -i testsrc2=size=96x64:rate=25:duration=2 -f lavfi "
                      "-i sine=frequency=440:sample_rate=44100:duration=2 -ac 2 -c:v mpeg4 -g 10 "
                      "-c:a libmp3lame '" +
                      whole + "'"));
  std::ifstream in(whole, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(bytes.size(), 20000u);

  Bytes damaged = bytes;
  std::fill(damaged.begin() + damaged.size() / 2, damaged.begin() + damaged.size() / 2 + 3000,
            BYTE{0x5A});
  const std::string broken = PathOf("damaged.avi");
  std::ofstream(broken, std::ios::binary)
      .write(reinterpret_cast<const char*>(damaged.data()),
             static_cast<std::streamsize>(damaged.size()));
  PAVIFILE brokenFile = Open(broken);
  ASSERT_NE(brokenFile, nullptr);
  for (DWORD type : {streamtypeVIDEO, streamtypeAUDIO}) {
    PAVISTREAM stream = Stream(brokenFile, type);
    ASSERT_NE(stream, nullptr);
    const LONG length = AVIStreamLength(stream);
    for (LONG at = AVIStreamStart(stream); at < AVIStreamStart(stream) + length;) {
      LONG samples = 0;
      ReadSamples(stream, at, AVISTREAMREAD_CONVENIENT, &samples);
      ASSERT_GT(samples, 0) << at;
      at += samples;
    }
  }
}

// Without an index (its chunk renamed to JUNK) the file is scanned: still every frame, in any
// order.
TEST_F(AviFileTest, CompressedFileWithoutAnIndexIsServedInAnyOrder) {
  const std::string path = PathOf("unindexed.avi");
  ASSERT_TRUE(ffmpeg_cli::Run(
      "-f lavfi -i testsrc2=size=96x64:rate=25:duration=2 -c:v libx264 -preset veryfast -g 10 '" +
      path + "'"));
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), {});
  const size_t idx1 = bytes.rfind("idx1");
  ASSERT_NE(idx1, std::string::npos);
  file.seekp(static_cast<std::streamoff>(idx1));
  file.write("JUNK", 4);
  file.close();
  PAVIFILE opened = Open(path);
  ASSERT_NE(opened, nullptr);
  PAVISTREAM video = Stream(opened, streamtypeVIDEO);
  ASSERT_NE(video, nullptr);
  ExpectFramesAsFfmpegDecodes(video, path);
}

}  // namespace
}  // namespace vfw_test
