// AVI files written by FFmpeg's own AVI muxer through libavformat read back byte for byte, with
// its idx1 and with no index at all. (The muxer writes OpenDML indexes only past 1 GiB; the
// OpenDML paths are shown with the fixture writer.)
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <fstream>
#include <iterator>
#include <memory>

#include "tests/vfw/vfw_test_helpers.h"

namespace vfw_test {
namespace {

// Checks AVI files against libavformat in both directions. One way, SampleMedia makes frames and
// audio packets, WriteWithFfmpeg muxes them, and the reader must give back the same bytes, with
// the idx1 index or after HideChunks has renamed it. The other way, the fixture writer makes a
// file for each listed index kind, and DemuxedStreams joins the packets FFmpeg reads from it for
// comparison with the fixture's payload. The deleters release the libav objects on every way out,
// including the early return of a failed assertion.
struct FormatContextDeleter {
  void operator()(AVFormatContext* context) const {
    // avformat_free_context does not close the output, so that comes first. pb is still null if
    // the function returned before avio_open.
    if (context->pb != nullptr)
      avio_closep(&context->pb);
    avformat_free_context(context);
  }
};
struct PacketDeleter {
  // av_packet_free nulls the pointer it is given; here that is only the parameter's copy.
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// codecTag is both given to the muxer and expected back as biCompression; the BGR24 cases use 0,
// which equals BI_RGB.
struct Media {
  int width;
  int height;
  AVPixelFormat pixelFormat;
  uint32_t codecTag;
  std::vector<Bytes> frames;
  std::vector<Bytes> audioPackets;  // 16-bit stereo at 44100 Hz
};

// Stream numbers follow the order of creation in WriteWithFfmpeg: 0 is video, 1 is audio. Times
// must already be in the stream's final time base. A failed assertion leaves only this helper, not
// the test that called it.
void WritePacket(AVFormatContext* context, int stream, int64_t pts, int64_t duration,
                 const Bytes& data) {
  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  ASSERT_EQ(av_new_packet(packet.get(), static_cast<int>(data.size())), 0);
  std::memcpy(packet->data, data.data(), data.size());
  packet->stream_index = stream;
  // Raw frames and PCM are never reordered, so decoding and presentation times are equal.
  packet->pts = packet->dts = pts;
  packet->duration = duration;
  // Each packet stands alone without compression, so each one is a key frame.
  packet->flags = AV_PKT_FLAG_KEY;
  // The muxer takes over the packet's data and leaves the packet blank, so the unique_ptr
  // afterwards frees just the empty packet.
  ASSERT_EQ(av_interleaved_write_frame(context, packet.get()), 0);
}

void WriteWithFfmpeg(const std::string& path, const Media& media) {
  AVFormatContext* raw = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&raw, nullptr, "avi", path.c_str()), 0);
  // Owned from here on, so that the assertions below can return without leaking the context.
  std::unique_ptr<AVFormatContext, FormatContextDeleter> context(raw);

  AVStream* video = avformat_new_stream(context.get(), nullptr);
  // Only a request: avformat_write_header may choose another base.
  video->time_base = {1, 25};
  video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  video->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
  video->codecpar->codec_tag = media.codecTag;
  video->codecpar->width = media.width;
  video->codecpar->height = media.height;
  video->codecpar->format = media.pixelFormat;
  // 12 bits is the average for 4:2:0: 6 x 4 pixels x 12 / 8 = 36 bytes a frame.
  video->codecpar->bits_per_coded_sample = media.pixelFormat == AV_PIX_FMT_BGR24 ? 24 : 12;

  AVStream* audio = avformat_new_stream(context.get(), nullptr);
  audio->time_base = {1, 44100};
  audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  audio->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
  audio->codecpar->sample_rate = 44100;
  av_channel_layout_default(&audio->codecpar->ch_layout, 2);
  audio->codecpar->block_align = 4;
  audio->codecpar->bits_per_coded_sample = 16;

  // The output has to be open before the header is written to it.
  ASSERT_GE(avio_open(&context->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
  ASSERT_EQ(avformat_write_header(context.get(), nullptr), 0);
  // Time bases may be changed by the header; packets are stamped in the final ones.
  const AVRational videoBase = video->time_base;
  const AVRational audioBase = audio->time_base;
  int64_t audioPts = 0;
  // Runs to the longer of the two lists, alternating a frame with an audio packet while both last.
  for (size_t i = 0; i < std::max(media.frames.size(), media.audioPackets.size()); ++i) {
    if (i < media.frames.size()) {
      // Frame i starts at i/25 s; if the final base is still 1/25 the value stays i.
      const int64_t pts = av_rescale_q(static_cast<int64_t>(i), {1, 25}, videoBase);
      WritePacket(context.get(), 0, pts, av_rescale_q(1, {1, 25}, videoBase), media.frames[i]);
    }
    if (i < media.audioPackets.size()) {
      const int64_t samples = static_cast<int64_t>(media.audioPackets[i].size() / 4);
      // audioPts stays in samples and is rescaled from the running total each time, so rounding
      // does not add up from packet to packet.
      WritePacket(context.get(), 1, av_rescale_q(audioPts, {1, 44100}, audioBase),
                  av_rescale_q(samples, {1, 44100}, audioBase), media.audioPackets[i]);
      audioPts += samples;
    }
  }
  // The trailer writes the idx1 index and completes the sizes in the header. The file is closed
  // when the context goes out of scope, before the caller reads it.
  ASSERT_EQ(av_write_trailer(context.get()), 0);
}

std::string ContentOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Renames chunks so that the reader cannot use them (an index it must then do without).
void HideChunks(const std::string& path, const char* id) {
  // The content is read in full first and then patched in place. Names of equal length keep every
  // size and offset valid. Each occurrence of the four characters is replaced, wherever it stands.
  const std::string bytes = ContentOf(path);
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  for (size_t at = bytes.find(id); at != std::string::npos; at = bytes.find(id, at + 4)) {
    file.seekp(static_cast<std::streamoff>(at));
    file.write("JUNK", 4);
  }
}

Media SampleMedia(AVPixelFormat pixelFormat, uint32_t codecTag) {
  Media media{6, 4, pixelFormat, codecTag, {}, {}};
  // BGR24 rows padded to 4 bytes: 20 bytes a row; I420: 36 bytes a frame.
  const size_t frameSize = pixelFormat == AV_PIX_FMT_BGR24 ? 20 * 4 : 36;
  for (uint32_t f = 0; f < 10; ++f)
    media.frames.push_back(avi_fixture::Pattern(frameSize, f + 1));
  // The packets grow by 3 samples, from 1764 (1/25 s at 44100 Hz) to 1791, so they have no common
  // size and a reader cannot assume one. Together they hold 17775 samples.
  for (uint32_t p = 0; p < 10; ++p)
    media.audioPackets.push_back(avi_fixture::Pattern((1764 + p * 3) * 4, 500 + p));
  return media;
}

struct FfmpegCase {
  const char* name;
  AVPixelFormat pixelFormat;
  uint32_t codecTag;
  bool hideIndex;
};

void PrintTo(const FfmpegCase& row, std::ostream* os) {
  *os << row.name;
}

class FfmpegFiles : public AviFileTest, public ::testing::WithParamInterface<FfmpegCase> {};

TEST_P(FfmpegFiles, ReadBackByteForByte) {
  const FfmpegCase& row = GetParam();
  const Media media = SampleMedia(row.pixelFormat, row.codecTag);
  const std::string path = PathOf("ffmpeg.avi");
  WriteWithFfmpeg(path, media);
  // Proves that the muxer wrote an index; otherwise hiding it would test nothing.
  ASSERT_NE(ContentOf(path).find("idx1"), std::string::npos);
  if (row.hideIndex)
    HideChunks(path, "idx1");

  PAVIFILE file = Open(path);
  ASSERT_NE(file, nullptr);
  PAVISTREAM video = Stream(file, streamtypeVIDEO);
  const AVISTREAMINFOA info = InfoOf(video);
  EXPECT_EQ(info.dwRate / info.dwScale, 25u);
  ASSERT_EQ(AVIStreamLength(video), 10);
  const Bytes format = FormatOf(video);
  ASSERT_GE(format.size(), sizeof(BITMAPINFOHEADER));
  BITMAPINFOHEADER header;
  std::memcpy(&header, format.data(), sizeof(header));
  EXPECT_EQ(header.biWidth, 6);
  EXPECT_EQ(header.biCompression, row.codecTag);
  for (LONG f = 0; f < 10; ++f)
    EXPECT_EQ(ReadSamples(video, f, 1), media.frames[static_cast<size_t>(f)]) << "frame " << f;

  PAVISTREAM audio = Stream(file, streamtypeAUDIO);
  Bytes all;
  for (const Bytes& packet : media.audioPackets)
    all.insert(all.end(), packet.begin(), packet.end());
  const LONG samples = static_cast<LONG>(all.size() / 4);
  ASSERT_EQ(AVIStreamLength(audio), samples);
  EXPECT_EQ(InfoOf(audio).dwSampleSize, 4u);
  WAVEFORMATEX wave;
  const Bytes waveBytes = FormatOf(audio);
  ASSERT_GE(waveBytes.size(), 16u);
  // Only the first 16 bytes are required and copied, since a PCM format may be stored without
  // cbSize. That field stays unset and is not checked.
  std::memcpy(&wave, waveBytes.data(), 16);
  EXPECT_EQ(wave.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(wave.nChannels, 2);
  EXPECT_EQ(wave.nSamplesPerSec, 44100u);
  // One read has to join all ten packets.
  EXPECT_EQ(ReadSamples(audio, 0, samples), all);
  // Samples 1700 to 5299 begin in the first packet (which ends at 1764), cross the second (ends at
  // 3531) and stop one sample before the third ends at 5301.
  EXPECT_EQ(ReadSamples(audio, 1700, 3600), Bytes(all.begin() + 1700 * 4, all.begin() + 5300 * 4));
}

INSTANTIATE_TEST_SUITE_P(Muxer, FfmpegFiles,
                         ::testing::Values(FfmpegCase{"Bgr24", AV_PIX_FMT_BGR24, 0, false},
                                           FfmpegCase{"I420", AV_PIX_FMT_YUV420P,
                                                      MakeFourCC('I', '4', '2', '0'), false},
                                           FfmpegCase{"Bgr24NoIndex", AV_PIX_FMT_BGR24, 0, true},
                                           FfmpegCase{"I420NoIndex", AV_PIX_FMT_YUV420P,
                                                      MakeFourCC('I', '4', '2', '0'), true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The other way round: FFmpeg's demuxer reads the fixture writer's files, OpenDML included, to the
// same frames and audio bytes.
std::vector<Bytes> DemuxedStreams(const std::string& path) {
  AVFormatContext* raw = nullptr;
  // A fatal assertion cannot be used in a function that returns a value, so the failure is
  // recorded here and the null check below returns early.
  EXPECT_EQ(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), 0);
  if (raw == nullptr)
    return {};
  // Contexts from avformat_open_input are closed with avformat_close_input, which also closes the
  // file, so the output deleter above does not fit.
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> context(
      raw, [](AVFormatContext* c) { avformat_close_input(&c); });
  std::vector<Bytes> streams(context->nb_streams);
  std::vector<size_t> packets(context->nb_streams);
  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  // Ends at the end of the file and on a read error alike; data lost to an error shows up when the
  // caller compares payloads.
  while (av_read_frame(context.get(), packet.get()) >= 0) {
    Bytes& data = streams[static_cast<size_t>(packet->stream_index)];
    // Packets are joined per stream, so how FFmpeg divides the data does not matter.
    data.insert(data.end(), packet->data, packet->data + packet->size);
    // The same packet is reused, so its data is released before the next read.
    av_packet_unref(packet.get());
  }
  return streams;
}

class FixturesReadByFfmpeg : public AviFileTest,
                             public ::testing::WithParamInterface<avi_fixture::Index> {};

TEST_P(FixturesReadByFfmpeg, SamePayload) {
  const avi_fixture::Stream video = avi_fixture::YuvVideo(MakeFourCC('Y', 'U', 'Y', '2'), 8, 4, 7);
  const avi_fixture::Stream audio = avi_fixture::Audio(
      WAVE_FORMAT_PCM, avi_fixture::WaveRecord::kWaveFormatEx, 8000, 2, 16, 1000, 150);
  const std::string path = PathOf("fixture.avi");
  avi_fixture::WriteAvi(path, {video, audio}, {GetParam(), 2});
  const std::vector<Bytes> demuxed = DemuxedStreams(path);
  // Must be fatal, because both entries are indexed next.
  ASSERT_EQ(demuxed.size(), 2u);
  EXPECT_EQ(demuxed[0], avi_fixture::Payload(video));
  EXPECT_EQ(demuxed[1], avi_fixture::Payload(audio));
}

INSTANTIATE_TEST_SUITE_P(Indexes, FixturesReadByFfmpeg,
                         ::testing::Values(avi_fixture::Index::kIdx1,
                                           avi_fixture::Index::kIdx1Absolute,
                                           avi_fixture::Index::kNone, avi_fixture::Index::kOpenDml),
                         IndexName);

}  // namespace
}  // namespace vfw_test
