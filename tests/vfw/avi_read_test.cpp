// The native reader returns exactly the bytes that were written: frame by frame, for any audio
// sample range, whatever the index, and with the stream information and formats as stored.
#include <gtest/gtest.h>

#include "tests/vfw/vfw_test_helpers.h"

namespace vfw_test {
namespace {

using avi_fixture::Audio;
using avi_fixture::Index;
using avi_fixture::Options;
using avi_fixture::Payload;
using avi_fixture::RgbVideo;
using avi_fixture::WaveRecord;
using avi_fixture::YuvVideo;

// Both bounds are clamped, `from` first so that `bytes.size() - from` cannot wrap below zero. A
// range past the end therefore gives a shorter or empty result, which lets tests compare it
// directly with a read cut off at the end of a stream. With 204 bytes, from 200 and count 204
// gives the last 4.
Bytes Slice(const Bytes& bytes, size_t from, size_t count) {
  from = std::min(from, bytes.size());
  count = std::min(count, bytes.size() - from);
  return Bytes(bytes.begin() + static_cast<ptrdiff_t>(from),
               bytes.begin() + static_cast<ptrdiff_t>(from + count));
}

// Compares a video stream with its written chunks, one chunk per frame. Positions are offset by
// the stream's own start, so callers pass streams that begin later without adjusting anything. The
// length check returns from this helper alone when it fails; the calling test carries on.
void ExpectFrames(PAVISTREAM stream, const avi_fixture::Stream& written) {
  const LONG start = AVIStreamStart(stream);
  ASSERT_EQ(AVIStreamLength(stream), static_cast<LONG>(written.chunks.size()));
  for (size_t f = 0; f < written.chunks.size(); ++f) {
    LONG samples = 0;
    EXPECT_EQ(ReadSamples(stream, start + static_cast<LONG>(f), 1, &samples), written.chunks[f])
        << "frame " << f;
    // This holds for a dropped frame too: its chunk is empty, yet it still counts as one sample.
    EXPECT_EQ(samples, 1);
  }
}

// One row of the suite. The name becomes the test name suffix, so it must be unique within the
// suite and hold only characters that GoogleTest accepts there.
struct VideoCase {
  const char* name;
  avi_fixture::Stream stream;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of dumping
// the raw bytes of the struct.
void PrintTo(const VideoCase& row, std::ostream* os) {
  *os << row.name;
}

class VideoFormats : public AviFileTest, public ::testing::WithParamInterface<VideoCase> {};

TEST_P(VideoFormats, FramesFormatAndInfoAsWritten) {
  // The parameter is const and shared, so the test alters a copy. A rate of 30000 over 1001, about
  // 29.97 frames per second, shows that both numbers come back as stored and are not rounded to a
  // whole rate.
  avi_fixture::Stream written = GetParam().stream;
  written.rate = 30000;
  written.scale = 1001;
  PAVISTREAM stream = WriteAndOpen({written}, streamtypeVIDEO);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(FormatOf(stream), written.format);
  const AVISTREAMINFOA info = InfoOf(stream);
  EXPECT_EQ(info.fccType, streamtypeVIDEO);
  EXPECT_EQ(info.fccHandler, written.handler);
  EXPECT_EQ(info.dwScale, 1001u);
  EXPECT_EQ(info.dwRate, 30000u);
  EXPECT_EQ(info.dwLength, written.chunks.size());
  // Zero marks samples of varying size, where each chunk is one sample. The audio tests expect the
  // byte size of a sample frame here instead.
  EXPECT_EQ(info.dwSampleSize, 0u);
  EXPECT_EQ(info.dwSuggestedBufferSize, written.chunks[0].size());
  EXPECT_EQ(info.rcFrame.right, written.frame.right);
  EXPECT_EQ(info.rcFrame.bottom, written.frame.bottom);
  ExpectFrames(stream, written);
}

// Odd widths exercise row padding to 4 bytes: 5 pixels at 24 bits take 15 bytes and are stored as
// 16. The negative height is the DIB convention for top-down rows.
INSTANTIATE_TEST_SUITE_P(
    Uncompressed, VideoFormats,
    ::testing::Values(VideoCase{"Rgb1", RgbVideo(13, 3, 1, 3)},
                      VideoCase{"Rgb4", RgbVideo(7, 3, 4, 3)},
                      VideoCase{"Rgb8", RgbVideo(5, 4, 8, 3)},
                      VideoCase{"Rgb16", RgbVideo(3, 4, 16, 3)},
                      VideoCase{"Rgb24PaddedRows", RgbVideo(5, 3, 24, 3)},
                      VideoCase{"Rgb24TopDown", RgbVideo(6, -2, 24, 2)},
                      VideoCase{"Rgb32", RgbVideo(3, 2, 32, 3)},
                      VideoCase{"Yuy2", YuvVideo(MakeFourCC('Y', 'U', 'Y', '2'), 6, 4, 3)},
                      VideoCase{"Yv12", YuvVideo(MakeFourCC('Y', 'V', '1', '2'), 6, 4, 3)},
                      VideoCase{"I420", YuvVideo(MakeFourCC('I', '4', '2', '0'), 8, 2, 3)}),
    [](const auto& info) { return std::string(info.param.name); });

// A video stream with a dropped frame and an audio stream with an uneven last chunk.
std::vector<avi_fixture::Stream> MixedStreams() {
  avi_fixture::Stream video = YuvVideo(MakeFourCC('Y', 'V', '1', '2'), 8, 6, 7);
  // Other tests rely on these numbers: frame 3 is the empty one, an 8x6 YV12 frame takes 48 + 12 +
  // 12 = 72 bytes, and 1000 audio samples in chunks of 150 make six full chunks and one of 100, at
  // 4 bytes a sample.
  video.chunks[3].clear();
  return {video, Audio(WAVE_FORMAT_PCM, WaveRecord::kWaveFormatEx, 8000, 2, 16, 1000, 150)};
}

struct IndexCase {
  const char* name;
  Options options;
};

void PrintTo(const IndexCase& row, std::ostream* os) {
  *os << row.name;
}

class IndexKinds : public AviFileTest, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(IndexKinds, EveryFrameAndAllAudioAsWritten) {
  const std::vector<avi_fixture::Stream> written = MixedStreams();
  const std::string path = PathOf("mixed.avi");
  avi_fixture::WriteAvi(path, written, GetParam().options);
  PAVIFILE file = Open(path);
  ASSERT_NE(file, nullptr);
  ExpectFrames(Stream(file, streamtypeVIDEO), written[0]);

  PAVISTREAM audio = Stream(file, streamtypeAUDIO);
  ASSERT_EQ(AVIStreamLength(audio), 1000);
  EXPECT_EQ(ReadSamples(audio, 0, 1000), Payload(written[1]));
  // Samples 149 to 450 take the last sample of the first chunk, two whole chunks and the first
  // sample of the fourth, so an error in any chunk's position or size shows up at a seam.
  EXPECT_EQ(ReadSamples(audio, 149, 302), Slice(Payload(written[1]), 149 * 4, 302 * 4));
}

// The rows all write the same streams, so the expected bytes do not depend on the layout. A row
// that fails alone points at how its kind of index or chunk grouping is read.
INSTANTIATE_TEST_SUITE_P(
    Indexes, IndexKinds,
    ::testing::Values(IndexCase{"Idx1", {Index::kIdx1}},
                      IndexCase{"Idx1Absolute", {Index::kIdx1Absolute}},
                      IndexCase{"NoIndexScanned", {Index::kNone}},
                      IndexCase{"OpenDml", {Index::kOpenDml, 2}},
                      IndexCase{"OpenDmlOneRoundPerRiff", {Index::kOpenDml, 1}},
                      IndexCase{"Idx1RecordLists", {Index::kIdx1, 3, 0, true}},
                      IndexCase{"ScannedRecordLists", {Index::kNone, 3, 0, true}},
                      IndexCase{"OpenDmlRecordLists", {Index::kOpenDml, 3, 0, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AviFileTest, UnusedOpenDmlIndexFallsBackToIdx1) {
  const std::vector<avi_fixture::Stream> written = MixedStreams();
  const std::string path = PathOf("unused-indx.avi");
  // The value 10 exceeds the seven chunks in each stream, which keeps the media in the first RIFF.
  // That matters because an idx1 index covers the first RIFF alone, so the fallback could not find
  // chunks in later ones.
  const avi_fixture::Layout layout = avi_fixture::WriteAvi(path, written, {Index::kOpenDml, 10});
  // This edits the file on disk using the offsets in the layout, so it has to come after writing
  // and before opening.
  avi_fixture::Break(path, layout, avi_fixture::Breakage::kSuperIndexUnused);
  PAVIFILE file = Open(path);
  ASSERT_NE(file, nullptr);
  ExpectFrames(Stream(file, streamtypeVIDEO), written[0]);
  EXPECT_EQ(ReadSamples(Stream(file, streamtypeAUDIO), 0, 1000), Payload(written[1]));
}

// Chunks of 10, 0, 7, 33 and 1 sample frames of 4 bytes.
avi_fixture::Stream UnevenAudio() {
  // Asking for 0 samples gives the format and header without media; the loop below supplies the
  // chunks, 51 samples in total.
  avi_fixture::Stream audio = Audio(WAVE_FORMAT_PCM, WaveRecord::kWaveFormatEx, 8000, 2, 16, 0, 1);
  // Each chunk gets its own seed, so that bytes taken from the wrong chunk do not pass for the
  // right ones.
  uint32_t seed = 1;
  for (const size_t samples : {10, 0, 7, 33, 1})
    audio.chunks.push_back(avi_fixture::Pattern(samples * 4, seed++));
  return audio;
}

TEST_F(AviFileTest, AudioRangesCrossChunksAndStartMidChunk) {
  const avi_fixture::Stream written = UnevenAudio();
  PAVISTREAM audio = WriteAndOpen({written}, streamtypeAUDIO);
  ASSERT_EQ(AVIStreamLength(audio), 51);
  const Bytes all = Payload(written);
  // Every start is tried with counts that stay inside a chunk, cross several or run off the end.
  // Start 9 with count 9 takes one sample from the first chunk, passes the empty one, takes all 7
  // of the third and one of the fourth.
  for (LONG start = 0; start < 51; ++start) {
    for (const LONG count : {1, 2, 9, 40, 51}) {
      LONG samples = 0;
      const Bytes got = ReadSamples(audio, start, count, &samples);
      // A range that runs off the end is shortened, not refused: start 45 with count 9 gives 6
      // samples.
      EXPECT_EQ(samples, std::min(count, 51 - start)) << start << "+" << count;
      EXPECT_EQ(got, Slice(all, static_cast<size_t>(start) * 4, static_cast<size_t>(count) * 4))
          << start << "+" << count;
    }
  }
}

TEST_F(AviFileTest, ConvenientReadsGiveOneFrameOrTheRestOfTheAudioChunk) {
  const avi_fixture::Stream written = UnevenAudio();
  const avi_fixture::Stream video = RgbVideo(4, 2, 24, 2);
  const std::string path = PathOf("convenient.avi");
  avi_fixture::WriteAvi(path, {video, written});
  PAVIFILE file = Open(path);
  PAVISTREAM audio = Stream(file, streamtypeAUDIO);
  // The expected count is what remains of the chunk holding the start: from 4, 10 - 4 = 6 samples;
  // from 16, 17 - 16 = 1. Position 10 is also where the empty chunk sits, and the read must pass
  // over it to return the 7 samples that follow.
  struct Row {
    LONG start;
    LONG samples;
  };
  // Chunk starts: 0, 10, 17, 50.
  for (const Row row : {Row{0, 10}, Row{4, 6}, Row{10, 7}, Row{16, 1}, Row{17, 33}, Row{50, 1}}) {
    LONG samples = 0;
    const Bytes got = ReadSamples(audio, row.start, AVISTREAMREAD_CONVENIENT, &samples);
    EXPECT_EQ(samples, row.samples) << row.start;
    EXPECT_EQ(got, Slice(Payload(written), static_cast<size_t>(row.start) * 4,
                         static_cast<size_t>(row.samples) * 4));
  }
  PAVISTREAM frames = Stream(file, streamtypeVIDEO);
  LONG samples = 0;
  EXPECT_EQ(ReadSamples(frames, 1, AVISTREAMREAD_CONVENIENT, &samples), video.chunks[1]);
  EXPECT_EQ(samples, 1);
  // A video read gives one frame, however many are asked for.
  EXPECT_EQ(ReadSamples(frames, 0, 2, &samples), video.chunks[0]);
  EXPECT_EQ(samples, 1);
}

TEST_F(AviFileTest, ReadsAtOrPastTheEndAnswerNothing) {
  const std::vector<avi_fixture::Stream> written = MixedStreams();
  const std::string path = PathOf("end.avi");
  avi_fixture::WriteAvi(path, written);
  PAVIFILE file = Open(path);
  BYTE buffer[16];
  for (PAVISTREAM stream : {Stream(file, streamtypeVIDEO), Stream(file, streamtypeAUDIO)}) {
    // The length serves as the end position only because these streams start at 0; otherwise the
    // start would have to be added.
    const LONG end = AVIStreamLength(stream);
    for (const LONG start : {end, end + 100}) {
      // Preset to -1 so that the zeros checked below must have been written by the call.
      LONG bytes = -1;
      LONG samples = -1;
      EXPECT_EQ(AVIStreamRead(stream, start, 1, buffer, sizeof(buffer), &bytes, &samples),
                AVIERR_OK);
      EXPECT_EQ(bytes, 0);
      EXPECT_EQ(samples, 0);
    }
  }
  PAVISTREAM audio = Stream(file, streamtypeAUDIO);
  LONG samples = 0;
  // Only samples 990 to 999 exist, so 50 requested samples shrink to 10, or 40 bytes.
  EXPECT_EQ(ReadSamples(audio, 990, 50, &samples), Slice(Payload(written[1]), 990 * 4, 40));
  EXPECT_EQ(samples, 10);
}

// A dropped frame and the end of a stream both give zero bytes with success. The sample count
// tells them apart, 1 against 0, and a loop that advances by it would stall on a dropped frame if
// it were 0.
TEST_F(AviFileTest, DroppedFrameReadsZeroBytesAsOneSample) {
  // Without an index the reader has to find the zero-length chunk by scanning and still give it a
  // frame number.
  PAVISTREAM video = WriteAndOpen(MixedStreams(), streamtypeVIDEO, 0, {Index::kNone});
  LONG bytes = -1;
  LONG samples = -1;
  BYTE buffer[4];
  EXPECT_EQ(AVIStreamRead(video, 3, 1, nullptr, 0, &bytes, &samples), AVIERR_OK);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(samples, 1);
  EXPECT_EQ(AVIStreamRead(video, 3, 1, buffer, sizeof(buffer), &bytes, &samples), AVIERR_OK);
  EXPECT_EQ(bytes, 0);
  EXPECT_EQ(samples, 1);
}

TEST_F(AviFileTest, StreamsThatStartLaterNumberTheirSamplesFromTheStart) {
  avi_fixture::Stream video = RgbVideo(4, 2, 32, 4);
  video.start = 5;
  avi_fixture::Stream audio =
      Audio(WAVE_FORMAT_PCM, WaveRecord::kWaveFormatEx, 8000, 1, 8, 300, 64);
  audio.start = 100;
  const std::string path = PathOf("start.avi");
  avi_fixture::WriteAvi(path, {video, audio});
  PAVIFILE file = Open(path);
  PAVISTREAM frames = Stream(file, streamtypeVIDEO);
  EXPECT_EQ(AVIStreamStart(frames), 5);
  EXPECT_EQ(InfoOf(frames).dwStart, 5u);
  ExpectFrames(frames, video);
  PAVISTREAM sound = Stream(file, streamtypeAUDIO);
  EXPECT_EQ(AVIStreamStart(sound), 100);
  // The length leaves out the start offset, so this stream covers positions 100 to 399.
  EXPECT_EQ(AVIStreamLength(sound), 300);
  // Position 160 is the 60th sample after the start, and 8-bit mono makes that byte 60. The ten
  // samples also cross the chunk boundary at 64.
  EXPECT_EQ(ReadSamples(sound, 160, 10), Slice(Payload(audio), 60, 10));
  LONG bytes = 0;
  // A position before the start is a bad parameter, unlike one past the end, which succeeds with
  // nothing read.
  EXPECT_EQ(AVIStreamRead(frames, 4, 1, nullptr, 0, &bytes, nullptr), AVIERR_BADPARAM);
  EXPECT_EQ(AVIStreamRead(sound, 99, 1, nullptr, 0, &bytes, nullptr), AVIERR_BADPARAM);
}

TEST_F(AviFileTest, SeveralStreamsOfATypeAreCountedFromTheFirst) {
  const avi_fixture::Stream video0 = RgbVideo(2, 2, 24, 3);
  const avi_fixture::Stream video1 = YuvVideo(MakeFourCC('Y', 'U', 'Y', '2'), 4, 2, 5);
  const avi_fixture::Stream audio0 =
      Audio(WAVE_FORMAT_PCM, WaveRecord::kWaveFormatEx, 8000, 1, 16, 100, 40);
  const avi_fixture::Stream audio1 =
      Audio(WAVE_FORMAT_IEEE_FLOAT, WaveRecord::kWaveFormatEx, 8000, 2, 32, 70, 30);
  const std::string path = PathOf("several.avi");
  // Audio and video alternate so that a stream's number in the file differs from its number within
  // its type. The lengths all differ, which makes a mix-up visible.
  avi_fixture::WriteAvi(path, {audio0, video0, audio1, video1});
  PAVIFILE file = Open(path);
  ExpectFrames(Stream(file, streamtypeVIDEO, 0), video0);
  ExpectFrames(Stream(file, streamtypeVIDEO, 1), video1);
  EXPECT_EQ(ReadSamples(Stream(file, streamtypeAUDIO, 0), 0, 100), Payload(audio0));
  EXPECT_EQ(ReadSamples(Stream(file, streamtypeAUDIO, 1), 0, 70), Payload(audio1));
  // Type 0 counts every stream in file order.
  EXPECT_EQ(InfoOf(Stream(file, 0, 2)).dwLength, 70u);
  PAVISTREAM none = nullptr;
  // Two video streams exist, numbered 0 and 1, so 2 is the first number to be refused, and the
  // output pointer must stay null.
  EXPECT_EQ(AVIFileGetStream(file, &none, streamtypeVIDEO, 2), AVIERR_NODATA);
  EXPECT_EQ(none, nullptr);
}

struct AudioCase {
  const char* name;
  avi_fixture::Stream stream;
};

void PrintTo(const AudioCase& row, std::ostream* os) {
  *os << row.name;
}

class AudioFormats : public AviFileTest, public ::testing::WithParamInterface<AudioCase> {};

TEST_P(AudioFormats, FormatStoredBytesAndSampleFrames) {
  const avi_fixture::Stream& written = GetParam().stream;
  PAVISTREAM audio = WriteAndOpen({written}, streamtypeAUDIO);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(FormatOf(audio), written.format);
  const AVISTREAMINFOA info = InfoOf(audio);
  EXPECT_EQ(info.dwSampleSize, written.sampleSize);
  // Every row of the suite has to hold 333 samples for this and the reads below.
  EXPECT_EQ(info.dwLength, 333u);
  EXPECT_EQ(ReadSamples(audio, 0, 333), Payload(written));
  // The middle third, samples 111 to 221, crosses at least one chunk boundary for each chunk
  // length used in the rows.
  EXPECT_EQ(ReadSamples(audio, 111, 111),
            Slice(Payload(written), 111 * written.sampleSize, 111 * written.sampleSize));
}

INSTANTIATE_TEST_SUITE_P(
    Pcm, AudioFormats,
    ::testing::Values(
        AudioCase{"Pcm8Mono", Audio(1, WaveRecord::kWaveFormatEx, 11025, 1, 8, 333, 100)},
        AudioCase{"Pcm16Stereo", Audio(1, WaveRecord::kWaveFormatEx, 44100, 2, 16, 333, 100)},
        AudioCase{"Float32Stereo", Audio(3, WaveRecord::kWaveFormatEx, 48000, 2, 32, 333, 64)},
        AudioCase{"PcmWaveFormat16Bytes",
                  Audio(1, WaveRecord::kPcmWaveFormat, 8000, 2, 16, 333, 50)},
        AudioCase{"Extensible", Audio(1, WaveRecord::kExtensible, 48000, 2, 24, 333, 90)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AviFileTest, InformationComesFromTheHeadersAndTheLengthFromTheIndex) {
  avi_fixture::Stream video = RgbVideo(4, 2, 24, 3);
  video.name = "Camera one";
  // Contradicts the three frames written; the length reported below must be 3, counted from the
  // chunks.
  video.headerLength = 999;
  video.quality = 7500;
  avi_fixture::Stream audio =
      Audio(WAVE_FORMAT_PCM, WaveRecord::kWaveFormatEx, 8000, 2, 16, 90, 30);
  audio.sampleSize = 0;  // the format's nBlockAlign counts instead
  // An AVI stream header of 48 bytes ends just before rcFrame, so the reader must accept the short
  // header and report an empty rectangle.
  audio.headerSize = 48;
  const std::string path = PathOf("info.avi");
  avi_fixture::WriteAvi(path, {video, audio});
  PAVIFILE file = Open(path);
  const AVISTREAMINFOA vinfo = InfoOf(Stream(file, streamtypeVIDEO));
  EXPECT_STREQ(vinfo.szName, "Camera one");
  EXPECT_EQ(vinfo.dwLength, 3u);
  EXPECT_EQ(vinfo.dwQuality, 7500u);
  EXPECT_EQ(vinfo.rcFrame.right, 4);
  PAVISTREAM sound = Stream(file, streamtypeAUDIO);
  const AVISTREAMINFOA ainfo = InfoOf(sound);
  EXPECT_EQ(ainfo.dwSampleSize, 4u);
  EXPECT_EQ(ainfo.dwLength, 90u);
  // Scale and rate are in bytes here: 4 bytes per sample frame and 8000 * 4 = 32000 bytes per
  // second, which divide to 8000 samples per second.
  EXPECT_EQ(ainfo.dwScale, 4u);
  EXPECT_EQ(ainfo.dwRate, 32000u);
  EXPECT_EQ(ainfo.rcFrame.right, 0);
  EXPECT_STREQ(ainfo.szName, "");
  // Sample 25 maps to byte 100 only if the block size of 4 replaces the stored sample size of 0.
  EXPECT_EQ(ReadSamples(sound, 25, 10), Slice(Payload(audio), 100, 40));
}

TEST_F(AviFileTest, BuffersTooSmallAreRefusedOrFilledAsFarAsTheyGo) {
  const std::vector<avi_fixture::Stream> written = MixedStreams();
  const std::string path = PathOf("small.avi");
  avi_fixture::WriteAvi(path, written);
  PAVIFILE file = Open(path);
  // The fill value reveals whether a refused read has touched the buffer.
  Bytes buffer(1000, 0xEE);
  LONG bytes = -1;
  LONG samples = -1;
  PAVISTREAM video = Stream(file, streamtypeVIDEO);
  // One byte short of the 72-byte frame. A frame is never delivered in part: the call reports the
  // size needed, counts no samples and leaves the buffer alone.
  EXPECT_EQ(AVIStreamRead(video, 0, 1, buffer.data(), 71, &bytes, &samples), AVIERR_BUFFERTOOSMALL);
  EXPECT_EQ(bytes, 72);
  EXPECT_EQ(samples, 0);
  EXPECT_EQ(buffer[0], 0xEE);

  PAVISTREAM audio = Stream(file, streamtypeAUDIO);
  // An explicit count is also all or nothing: 10 samples need 40 bytes, and 39 is refused instead
  // of yielding 9 samples.
  EXPECT_EQ(AVIStreamRead(audio, 0, 10, buffer.data(), 39, &bytes, &samples),
            AVIERR_BUFFERTOOSMALL);
  // Even a convenient read fails when not one whole 4-byte sample fits.
  EXPECT_EQ(AVIStreamRead(audio, 0, AVISTREAMREAD_CONVENIENT, buffer.data(), 3, &bytes, &samples),
            AVIERR_BUFFERTOOSMALL);
  // A convenient read takes what fits.
  EXPECT_EQ(AVIStreamRead(audio, 2, AVISTREAMREAD_CONVENIENT, buffer.data(), 41, &bytes, &samples),
            AVIERR_OK);
  // Of 41 bytes only 40 are used, since 41 / 4 leaves 10 whole samples, although the chunk still
  // holds 148 from position 2.
  EXPECT_EQ(samples, 10);
  EXPECT_EQ(bytes, 40);
  EXPECT_EQ(Slice(buffer, 0, 40), Slice(Payload(written[1]), 8, 40));
}

}  // namespace
}  // namespace vfw_test
