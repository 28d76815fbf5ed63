// The muxer on its own, fed packets of chosen sizes: every one must come back through libavformat
// as it went in, whatever the packet layout had to do with it (many payloads to a packet, an
// object filling a packet exactly or by one byte more, objects split over many packets).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "platform/wmf/asf/stream_meter.h"
#include "platform/wmf/asf_muxer.h"
#include "platform/wmf/status.h"
#include "tests/wmf/wmf_fixture.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace wmf_test {
namespace {

using wmf::AsfCodecFormat;
using wmf::AsfMuxer;
using wmf::AsfStreamTargets;
using wmf::PacketPtr;

AsfCodecFormat VideoFormat() {
  AsfCodecFormat f;
  f.video = true;
  f.tag = MakeFourCC('W', 'M', 'V', '2');
  f.width = 176;
  f.height = 144;
  f.frameDuration = 400000;
  return f;
}

AsfCodecFormat AudioFormat() {
  AsfCodecFormat f;
  f.tag = 0x0161;
  f.sampleRate = 44100;
  f.channels = 2;
  f.blockAlign = 2230;
  f.bitsPerSample = 16;
  f.bytesPerSecond = 16000;
  f.extradata = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  return f;
}

struct Sent {
  int stream;  // 0 video, 1 audio
  int64_t ms;
  bool key;
  std::vector<uint8_t> data;
};

// Objects of the given sizes, alternating between the streams when `both`, 10 ms apart, every
// fifth video object a key frame; the bytes count so that a misplaced fragment shows.
std::vector<Sent> Objects(const std::vector<int>& sizes, bool both) {
  std::vector<Sent> objects;
  for (size_t i = 0; i < sizes.size(); ++i) {
    Sent s;
    s.stream = both ? static_cast<int>(i % 2) : 0;
    s.ms = static_cast<int64_t>(i) * 10;
    s.key = s.stream == 1 || i % 5 == 0;
    for (int b = 0; b < sizes[i]; ++b)
      s.data.push_back(static_cast<uint8_t>(b * 7 + i));
    objects.push_back(std::move(s));
  }
  return objects;
}

// Muxes the objects; when `copy` is given, the file as it stands after the last Submit, before
// Close, is copied there, as a killed encode would leave it.
HRESULT Mux(const std::string& path, const std::vector<Sent>& objects, bool both,
            const std::string& copy = {}) {
  AsfMuxer muxer;
  HRESULT hr = muxer.Create(path);
  int video = -1, audio = -1;
  AsfStreamTargets targets;
  targets.bitrate = 500000;
  targets.bufferWindowMs = 2000;
  if (SUCCEEDED(hr))
    hr = muxer.AddStream(VideoFormat(), targets, &video);
  if (SUCCEEDED(hr) && both)
    hr = muxer.AddStream(AudioFormat(), targets, &audio);
  if (SUCCEEDED(hr))
    hr = muxer.WriteHeader();
  for (const Sent& s : objects) {
    if (FAILED(hr))
      break;
    PacketPtr packet(av_packet_alloc());
    if (av_new_packet(packet.get(), static_cast<int>(s.data.size())) < 0)
      return E_OUTOFMEMORY;
    std::copy(s.data.begin(), s.data.end(), packet->data);
    packet->pts = packet->dts = s.ms;
    packet->duration = 10;
    packet->flags = s.key ? AV_PKT_FLAG_KEY : 0;
    hr = muxer.Submit(s.stream == 0 ? video : audio, packet.get(), AVRational{1, 1000});
  }
  if (!copy.empty())
    std::filesystem::copy_file(path, copy);
  const HRESULT closed = muxer.Close();
  return FAILED(hr) ? hr : closed;
}

std::vector<Sent> ReadBack(const std::string& path) {
  std::vector<Sent> read;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
    return read;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    Sent s;
    s.stream = format->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    s.ms = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    s.key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    s.data.assign(packet->data, packet->data + packet->size);
    read.push_back(std::move(s));
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return read;
}

struct LayoutCase {
  const char* name;
  std::vector<int> sizes;
  bool both;
};

class PacketLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PacketLayouts, EveryObjectComesBackWhole) {
  const LayoutCase& c = GetParam();
  const std::string path = TempPath(std::string(c.name) + ".wmv");
  const std::vector<Sent> sent = Objects(c.sizes, c.both);
  ASSERT_EQ(Mux(path, sent, c.both), S_OK);
  const std::vector<Sent> read = ReadBack(path);
  ASSERT_EQ(read.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(read[i].stream, sent[i].stream) << i;
    EXPECT_EQ(read[i].ms, sent[i].ms) << i;
    EXPECT_EQ(read[i].key, sent[i].key) << i;
    EXPECT_TRUE(read[i].data == sent[i].data) << "object " << i << " of " << sent[i].data.size();
  }
}

// A packet holds 3200 bytes: 14 of packet header, then 17 per payload before its data, so one
// object alone fills it at 3169 bytes.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PacketLayouts,
    ::testing::Values(LayoutCase{"more_payloads_than_a_packet_counts", std::vector<int>(200, 1),
                                 false},
                      LayoutCase{"exact_fit_then_one_over", {3169, 3169, 3170, 3168, 1}, false},
                      LayoutCase{"split_over_many_packets", {100000, 5, 64000, 3}, true},
                      LayoutCase{"two_streams_mixed", {40, 3000, 700, 9000, 1, 3160, 12, 2}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AsfMuxer, AStreamThatFallsFarBehindLosesNothing) {
  // Audio runs 8 s ahead before the video's first packet comes (a slow encoder): its packets are
  // written first, and the video's, older, still reach the file, each with its own time.
  std::vector<Sent> sent;
  for (int stream : {1, 0}) {
    for (int i = 0; i < 80; ++i) {
      Sent s;
      s.stream = stream;
      s.ms = i * 100;
      s.key = stream == 1 || i % 10 == 0;
      s.data.assign(stream == 0 ? 900 : 300, static_cast<uint8_t>(i));
      sent.push_back(std::move(s));
    }
  }
  const std::string path = TempPath("lagging.wmv");
  ASSERT_EQ(Mux(path, sent, true), S_OK);
  const std::vector<Sent> read = ReadBack(path);
  for (int stream : {0, 1}) {
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> wrote, got;
    for (const Sent& s : sent)
      if (s.stream == stream)
        wrote.emplace_back(s.ms, s.data);
    for (const Sent& s : read)
      if (s.stream == stream)
        got.emplace_back(s.ms, s.data);
    EXPECT_EQ(got, wrote) << "stream " << stream;
  }
}

// Until Close the header says the file is still being written, so that what is on disk reads
// as far as it goes.
TEST(AsfMuxer, AFileCutOffBeforeCloseReadsAsFarAsItGoes) {
  const std::string path = TempPath("whole.wmv");
  const std::string cut = TempPath("cut.wmv");
  const std::vector<Sent> sent = Objects(std::vector<int>(300, 1500), true);
  ASSERT_EQ(Mux(path, sent, true, cut), S_OK);
  const std::vector<Sent> read = ReadBack(cut);
  ASSERT_GT(read.size(), 20u);
  ASSERT_LT(read.size(), sent.size());
  for (size_t i = 0; i < read.size(); ++i)
    EXPECT_TRUE(read[i].data == sent[i].data && read[i].ms == sent[i].ms) << i;
  EXPECT_EQ(ReadBack(path).size(), sent.size());
}

struct MeterCase {
  const char* name;
  uint32_t windowMs;
  std::vector<std::pair<int64_t, uint32_t>> objects;  // start, bytes; each lasting 100 ms
  uint32_t average;
  uint32_t peak;
};

class Meter : public ::testing::TestWithParam<MeterCase> {};

TEST_P(Meter, AverageOverTheSpanPeakOverTheWindow) {
  const MeterCase& c = GetParam();
  wmf::asf::StreamMeter meter(c.windowMs);
  for (const auto& [start, bytes] : c.objects)
    meter.Add(start, 100, bytes);
  EXPECT_EQ(meter.AverageBitrate(), c.average);
  EXPECT_EQ(meter.PeakBitrate(), c.peak);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Meter,
    ::testing::Values(
        // 1000 bytes every 100 ms: 80 kb/s everywhere.
        MeterCase{"steady", 1000, {{0, 1000}, {100, 1000}, {200, 1000}, {300, 1000}}, 80000, 32000},
        // A burst after a quiet second: the window that holds it alone counts, not the span.
        MeterCase{
            "burst", 1000, {{0, 1000}, {500, 1000}, {1500, 4000}, {1900, 1000}}, 28000, 40000},
        // Objects exactly one window apart never share a window.
        MeterCase{"window_edge", 500, {{0, 2000}, {500, 2000}, {1000, 2000}}, 43636, 32000},
        // A window of 0 is measured over a second; one object has its own span.
        MeterCase{"no_window", 0, {{40, 500}}, 40000, 4000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AsfMuxer, RefusesWhatItCannotWrite) {
  const std::string fifo = TempPath("pipe.wmv");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  {
    // Refused at once, without waiting for a reader.
    AsfMuxer muxer;
    EXPECT_EQ(muxer.Create(fifo), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  }
  {
    // A folder that is a file.
    const std::string file = TempPath("plain.txt");
    std::fclose(std::fopen(file.c_str(), "w"));
    AsfMuxer muxer;
    EXPECT_EQ(muxer.Create(file + "/out.wmv"), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  }
  AsfMuxer muxer;
  const std::string path = TempPath("states.wmv");
  ASSERT_EQ(muxer.Create(path), S_OK);
  int index = -1;
  AsfCodecFormat noSize = VideoFormat();
  noSize.width = 0;
  EXPECT_EQ(muxer.AddStream(noSize, {}, &index), NS_E_INVALID_OUTPUT_FORMAT);
  ASSERT_EQ(muxer.AddStream(VideoFormat(), {}, &index), S_OK);
  ASSERT_EQ(muxer.WriteHeader(), S_OK);
  EXPECT_EQ(muxer.AddStream(VideoFormat(), {}, &index), NS_E_INVALID_OUTPUT_FORMAT);
  EXPECT_EQ(muxer.Close(), S_OK);
  PacketPtr packet(av_packet_alloc());
  ASSERT_EQ(av_new_packet(packet.get(), 4), 0);
  packet->pts = packet->dts = 0;
  EXPECT_EQ(muxer.Submit(0, packet.get(), AVRational{1, 1000}), NS_E_INVALID_REQUEST);
  // A file without packets still opens.
  AVFormatContext* format = nullptr;
  ASSERT_EQ(avformat_open_input(&format, path.c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(format->nb_streams, 1u);
  avformat_close_input(&format);
}

}  // namespace
}  // namespace wmf_test
