/*
 * Demuxes and decodes a media file through FFmpeg and gathers per-stream figures. InspectAsf opens
 * a decoder for each stream it can, sends every packet through Receive, drains the decoders at the
 * end and then has ReadAsfHeader parse the same file separately. SeekVideo opens the file afresh,
 * seeks, and decodes a few video packets from the landing point. Decode failures are counted and
 * do not stop the reading.
 */
#include "tests/support/asf_inspector.h"

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace test_support {
namespace {

// Owns a codec context; null means the stream cannot be decoded. Copies would free the same
// context twice, so InspectAsf sizes its vector once and never grows it.
struct Decoder {
  AVCodecContext* context = nullptr;
  ~Decoder() { avcodec_free_context(&context); }
};

// Averages the middle half of the columns over the given rows: for a width of 320, columns 80 to
// 239. Formats other than YUV420P and pictures under 4x4 give zeros.
YuvMean RegionMean(const AVFrame* f, int rowBegin, int rowEnd) {
  YuvMean m;
  if (f->format != AV_PIX_FMT_YUV420P || f->width < 4 || f->height < 4)
    return m;
  const int colBegin = f->width / 4;
  const int colEnd = f->width * 3 / 4;
  double n = 0;
  for (int y = rowBegin; y < rowEnd; ++y) {
    for (int x = colBegin; x < colEnd; ++x) {
      m.y += f->data[0][y * f->linesize[0] + x];
      // Chroma planes have half the width and height, so each sample is met by up to four pixels;
      // that is why one `n` can divide all three sums.
      m.u += f->data[1][(y / 2) * f->linesize[1] + x / 2];
      m.v += f->data[2][(y / 2) * f->linesize[2] + x / 2];
      ++n;
    }
  }
  if (n > 0) {
    m.y /= n;
    m.u /= n;
    m.v /= n;
  }
  return m;
}

// Takes every frame the decoder has ready after a packet was sent. EAGAIN means it wants more
// input, EOF that it is drained; another error is counted once and ends this round.
void Receive(Decoder& d, AVFrame* frame, InspectedStream& s) {
  for (;;) {
    int err = avcodec_receive_frame(d.context, frame);
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
      return;
    if (err < 0) {
      ++s.decodeErrors;
      return;
    }
    // Only the first picture is measured. At a height of 240 the bands are rows 30 to 59 and 180
    // to 209.
    if (s.isVideo && s.decodedFrames == 0) {
      const int h = frame->height;
      s.top = RegionMean(frame, h / 8, h / 4);
      s.bottom = RegionMean(frame, h * 3 / 4, h * 7 / 8);
    }
    ++s.decodedFrames;
    av_frame_unref(frame);
  }
}

}  // namespace

const InspectedStream* InspectedFile::Video() const {
  for (const InspectedStream& s : streams) {
    if (s.isVideo)
      return &s;
  }
  return nullptr;
}

const InspectedStream* InspectedFile::Audio() const {
  for (const InspectedStream& s : streams) {
    if (s.isAudio)
      return &s;
  }
  return nullptr;
}

InspectedFile InspectAsf(const std::string& path) {
  InspectedFile file;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    file.error = "cannot open " + path;
    return file;
  }
  // Made only after a successful open, since avformat_open_input frees the context itself on
  // failure. It closes the file on every return below.
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> closer(
      format, [](AVFormatContext* f) { avformat_close_input(&f); });
  if (avformat_find_stream_info(format, nullptr) < 0) {
    file.error = "no stream information";
    return file;
  }
  file.opened = true;
  file.formatName = format->iformat->name;
  // FFmpeg gives the duration in microseconds, and a negative value when unknown, which becomes 0.
  file.duration = format->duration > 0 ? format->duration / 1e6 : 0;
  std::vector<Decoder> decoders(format->nb_streams);
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* st = format->streams[i];
    const AVCodecParameters* par = st->codecpar;
    InspectedStream s;
    s.isVideo = par->codec_type == AVMEDIA_TYPE_VIDEO;
    s.isAudio = par->codec_type == AVMEDIA_TYPE_AUDIO;
    s.codecId = par->codec_id;
    s.codecName = avcodec_get_name(par->codec_id);
    s.codecTag = par->codec_tag;
    s.width = par->width;
    s.height = par->height;
    s.frameRate = st->avg_frame_rate.den != 0 ? av_q2d(st->avg_frame_rate) : 0;
    s.sampleRate = par->sample_rate;
    s.channels = par->ch_layout.nb_channels;
    s.headerBitRate = par->bit_rate;
    if (const AVDictionaryEntry* e = av_dict_get(st->metadata, "language", nullptr, 0))
      s.language = e->value;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    // Without a usable decoder the context stays null, and each packet of the stream then counts
    // as a decode error.
    if (codec != nullptr) {
      decoders[i].context = avcodec_alloc_context3(codec);
      if (avcodec_parameters_to_context(decoders[i].context, par) < 0 ||
          avcodec_open2(decoders[i].context, codec, nullptr) < 0)
        avcodec_free_context(&decoders[i].context);
    }
    // One entry per stream, in FFmpeg's order, so a packet's stream_index addresses
    // `file.streams`, `decoders` and `seen` alike.
    file.streams.push_back(s);
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<bool> seen(format->nb_streams, false);
  while (av_read_frame(format, packet) >= 0) {
    const unsigned i = static_cast<unsigned>(packet->stream_index);
    InspectedStream& s = file.streams[i];
    const double tb = av_q2d(format->streams[i]->time_base);
    const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    const double start = ts != AV_NOPTS_VALUE ? ts * tb : 0;
    if (!seen[i])
      s.startTime = start;
    seen[i] = true;
    // ASF payloads carry no duration: a video frame lasts one frame of the stream's rate.
    double duration = packet->duration * tb;
    if (duration <= 0 && s.isVideo && s.frameRate > 0)
      duration = 1 / s.frameRate;
    // Packets may come out of presentation order, so the latest end is kept, not the last one
    // read.
    s.endTime = std::max(s.endTime, start + duration);
    ++s.packets;
    s.bytes += packet->size;
    if (packet->flags & AV_PKT_FLAG_KEY) {
      s.keyFrameTimes.push_back(start);
      s.keyFramePackets.push_back(packet->pos);
    }
    Decoder& d = decoders[i];
    if (d.context == nullptr) {
      ++s.decodeErrors;
    } else if (avcodec_send_packet(d.context, packet) < 0) {
      ++s.decodeErrors;
    } else {
      Receive(d, frame, s);
    }
    av_packet_unref(packet);
  }
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    // A null packet starts draining: frames the decoder held back for its delay come out and are
    // counted too.
    if (decoders[i].context != nullptr && avcodec_send_packet(decoders[i].context, nullptr) >= 0)
      Receive(decoders[i], frame, file.streams[i]);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  // A failure here shows in `file.header.error`, not in `file.error`.
  file.header = ReadAsfHeader(path);
  return file;
}

SeekLanding SeekVideo(const std::string& path, double seconds) {
  SeekLanding landing;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
    return landing;
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> closer(
      format, [](AVFormatContext* f) { avformat_close_input(&f); });
  const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (avformat_find_stream_info(format, nullptr) < 0 || video < 0)
    return landing;
  const AVStream* st = format->streams[video];
  // The seek target is in the stream's time base: at 1/1000, 2.5 seconds become 2500.
  const int64_t target = static_cast<int64_t>(seconds / av_q2d(st->time_base));
  if (av_seek_frame(format, video, target, AVSEEK_FLAG_BACKWARD) < 0)
    return landing;
  landing.seeked = true;
  Decoder d;
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  d.context = avcodec_alloc_context3(codec);
  if (avcodec_parameters_to_context(d.context, st->codecpar) < 0 ||
      avcodec_open2(d.context, codec, nullptr) < 0)
    return landing;
  // Scratch counters for Receive. `isVideo` stays false, which skips the region means.
  InspectedStream s;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int read = 0;
  // Only video packets count towards the ten; others are read and dropped. The decoder is not
  // drained afterwards, so frames it still holds are not counted.
  while (read < 10 && av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == video) {
      if (read++ == 0) {
        landing.keyFrame = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        landing.time = ts * av_q2d(st->time_base);
        landing.packet = packet->pos;
      }
      if (avcodec_send_packet(d.context, packet) < 0)
        ++s.decodeErrors;
      else
        Receive(d, frame, s);
    }
    av_packet_unref(packet);
  }
  landing.decodedFrames = s.decodedFrames;
  landing.decodeErrors = s.decodeErrors;
  av_frame_free(&frame);
  av_packet_free(&packet);
  return landing;
}

}  // namespace test_support
