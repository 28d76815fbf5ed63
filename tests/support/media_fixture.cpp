/*
 * Encodes synthetic pictures and tones into a media file through the FFmpeg libraries, and decodes
 * a file back into packed frames and interleaved samples. Writing opens the encoders, adds their
 * streams, writes the header, then the video, the audio and the trailer, an order the muxer
 * depends on. Both directions finish by sending a null frame or packet, which releases what the
 * codec still holds back. Calls that fail under Check throw, and the owning pointers then free the
 * FFmpeg objects.
 */
#include "tests/support/media_fixture.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace vantrel_test {

namespace {

void Check(int status, const char* what) {
  if (status < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    throw std::runtime_error(std::string(what) + ": " + text);
  }
}

// avformat_free_context does not close the output file, so that is done first, unless the muxer
// handles its own I/O.
struct FormatDeleter {
  void operator()(AVFormatContext* f) const {
    if (f->pb && !(f->oformat->flags & AVFMT_NOFILE))
      avio_closep(&f->pb);
    avformat_free_context(f);
  }
};
struct InputDeleter {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using Codec = std::unique_ptr<AVCodecContext, CodecDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

struct Output {
  AVStream* stream = nullptr;
  Codec codec;
};

Codec OpenEncoder(AVCodecID id, const MediaSpec& spec, bool video, bool global_header) {
  const AVCodec* encoder = avcodec_find_encoder(id);
  if (!encoder)
    throw std::runtime_error("no encoder");
  Codec c(avcodec_alloc_context3(encoder));
  if (video) {
    c->width = spec.width;
    c->height = spec.height;
    c->pix_fmt = spec.pixel_format;
    // One tick is one frame, 1/25 s at 25 fps, so a picture's pts is simply its number.
    c->time_base = av_inv_q(spec.fps);
    c->framerate = spec.fps;
    c->gop_size = spec.gop;
    c->max_b_frames = spec.b_frames;
    c->bit_rate = 400000;
  } else {
    c->sample_rate = spec.sample_rate;
    av_channel_layout_default(&c->ch_layout, spec.channels);
    c->sample_fmt = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    c->time_base = {1, spec.sample_rate};
    c->bit_rate = 128000;
  }
  // Set before avcodec_open2, because the encoder prepares its headers there.
  if (global_header)
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  if (video)
    av_dict_parse_string(&options, spec.encoder_options, "=", ";", 0);
  int status = avcodec_open2(c.get(), encoder, &options);
  // avcodec_open2 leaves unused options in the dictionary, so it is freed before Check can throw.
  av_dict_free(&options);
  Check(status, "open encoder");
  return c;
}

// Sends one frame, or null to flush, and writes the packets that are ready. There may be none yet,
// as an encoder using B-frames holds pictures back; the loop ends at the first nonzero result.
void Drain(AVFormatContext* format, Output& out, AVFrame* frame) {
  Check(avcodec_send_frame(out.codec.get(), frame), "encode");
  Packet packet(av_packet_alloc());
  while (avcodec_receive_packet(out.codec.get(), packet.get()) == 0) {
    // avformat_write_header may have changed the stream's time base, so timestamps are converted
    // from the encoder's units.
    av_packet_rescale_ts(packet.get(), out.codec->time_base, out.stream->time_base);
    packet->stream_index = out.stream->index;
    // Writing takes over the packet's data and leaves it blank, ready for the next receive.
    Check(av_interleaved_write_frame(format, packet.get()), "write");
  }
}

// Fills the planes with gradients that shift with i, so that neighbouring pictures differ. Plane 0
// wraps at 256 and moves by 7 per picture; the other planes stay within 96 to 159.
void FillPicture(AVFrame* f, int i) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
  for (int p = 0; p < 4 && f->data[p]; ++p) {
    // Chroma sizes round up: a width of 5 at half resolution gives 3.
    int w = p == 0 || p == 3 ? f->width : AV_CEIL_RSHIFT(f->width, d->log2_chroma_w);
    int h = p == 0 || p == 3 ? f->height : AV_CEIL_RSHIFT(f->height, d->log2_chroma_h);
    // Counts bytes rather than pixels, so packed formats with several bytes per pixel are filled
    // to the row's end.
    int bytes = av_image_get_linesize(static_cast<AVPixelFormat>(f->format), f->width, p);
    if (p != 0 && bytes < w)
      bytes = w;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < bytes; ++x) {
        f->data[p][y * f->linesize[p] + x] = static_cast<uint8_t>(
            p == 0 ? (x * 4 + y * 2 + i * 7) : (128 + ((x + y + i * 3 + p * 40) % 64) - 32));
      }
    }
  }
}

// A sine at half amplitude, with channel c at (c + 1) times 440 Hz, so that channels can be told
// apart. k is counted at 48000 samples per second whatever the stream's rate.
float SampleValue(int64_t k, int c) {
  return static_cast<float>(0.5 * std::sin(2 * M_PI * 440.0 * (c + 1) * k / 48000.0));
}

// `first` is the position of the frame's first sample in the whole stream, which keeps the wave
// continuous from one frame to the next.
void FillAudio(AVFrame* f, int64_t first) {
  const auto fmt = static_cast<AVSampleFormat>(f->format);
  const bool planar = av_sample_fmt_is_planar(fmt);
  const int ch = f->ch_layout.nb_channels;
  for (int i = 0; i < f->nb_samples; ++i) {
    for (int c = 0; c < ch; ++c) {
      float v = SampleValue(first + i, c);
      // Planar formats have one plane per channel; interleaved stereo puts channel 1 of sample 3
      // at index 7.
      int index = planar ? i : i * ch + c;
      uint8_t* base = f->data[planar ? c : 0];
      switch (av_get_packed_sample_fmt(fmt)) {
        case AV_SAMPLE_FMT_S16:
          reinterpret_cast<int16_t*>(base)[index] = static_cast<int16_t>(v * 32767);
          break;
        case AV_SAMPLE_FMT_FLT:
          reinterpret_cast<float*>(base)[index] = v;
          break;
        case AV_SAMPLE_FMT_S32:
          reinterpret_cast<int32_t*>(base)[index] = static_cast<int32_t>(v * 2147483647.0);
          break;
        default:
          throw std::runtime_error("sample format");
      }
    }
  }
}

}  // namespace

void WriteMedia(const std::string& path, const MediaSpec& spec) {
  // Encoders' statistics are noise in a test log.
  av_log_set_level(AV_LOG_ERROR);
  AVFormatContext* raw = nullptr;
  Check(avformat_alloc_output_context2(&raw, nullptr, spec.format.c_str(), path.c_str()), "output");
  std::unique_ptr<AVFormatContext, FormatDeleter> format(raw);
  const bool global = format->oformat->flags & AVFMT_GLOBALHEADER;
  Output video;
  Output audio;
  for (Output* out : {&video, &audio}) {
    bool is_video = out == &video;
    AVCodecID id = is_video ? spec.video_codec : spec.audio_codec;
    if (id == AV_CODEC_ID_NONE)
      continue;
    out->codec = OpenEncoder(id, spec, is_video, global);
    out->stream = avformat_new_stream(format.get(), nullptr);
    out->stream->time_base = out->codec->time_base;
    Check(avcodec_parameters_from_context(out->stream->codecpar, out->codec.get()), "params");
  }
  Check(avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE), "open file");
  Check(avformat_write_header(format.get(), nullptr), "header");
  if (video.codec) {
    for (int i = 0; i < spec.frames; ++i) {
      // Later pictures keep pts i, so a skipped one leaves a gap in time: dropped_every 5 with
      // dropped_offset 2 leaves out 2, 7, 12 and so on.
      if (spec.dropped_every > 0 && i % spec.dropped_every == spec.dropped_offset)
        continue;
      Frame f(av_frame_alloc());
      f->format = spec.pixel_format;
      f->width = spec.width;
      f->height = spec.height;
      Check(av_frame_get_buffer(f.get(), 0), "frame");
      FillPicture(f.get(), i);
      f->pts = i;
      Drain(format.get(), video, f.get());
    }
    Drain(format.get(), video, nullptr);
  }
  if (audio.codec) {
    // frame_size is 0 for encoders that accept varying block lengths, such as PCM. With blocks of
    // 1024, 2500 samples are sent as 1024, 1024 and 452.
    const int block = audio.codec->frame_size > 0 ? audio.codec->frame_size : 1024;
    for (int64_t k = 0; k < spec.samples; k += block) {
      Frame f(av_frame_alloc());
      f->format = audio.codec->sample_fmt;
      f->sample_rate = spec.sample_rate;
      av_channel_layout_copy(&f->ch_layout, &audio.codec->ch_layout);
      f->nb_samples = static_cast<int>(std::min<int64_t>(block, spec.samples - k));
      Check(av_frame_get_buffer(f.get(), 0), "audio frame");
      FillAudio(f.get(), k);
      // The delay, counted in samples, moves the timestamps and not the waveform.
      f->pts = k + spec.audio_delay;
      Drain(format.get(), audio, f.get());
    }
    Drain(format.get(), audio, nullptr);
  }
  Check(av_write_trailer(format.get()), "trailer");
}

DecodedMedia DecodeMedia(const std::string& path) {
  AVFormatContext* raw = nullptr;
  Check(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), "open input");
  std::unique_ptr<AVFormatContext, InputDeleter> format(raw);
  Check(avformat_find_stream_info(format.get(), nullptr), "stream info");
  DecodedMedia out;
  int vi = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  int ai = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  Codec decoders[2];
  // A missing stream has a negative index and leaves its decoder null. Slot 0 is video, slot 1
  // audio.
  for (int s : {vi, ai}) {
    if (s < 0)
      continue;
    const AVCodecParameters* par = format->streams[s]->codecpar;
    Codec c(avcodec_alloc_context3(avcodec_find_decoder(par->codec_id)));
    Check(avcodec_parameters_to_context(c.get(), par), "decoder params");
    c->pkt_timebase = format->streams[s]->time_base;
    Check(avcodec_open2(c.get(), avcodec_find_decoder(par->codec_id), nullptr), "open decoder");
    decoders[s == vi ? 0 : 1] = std::move(c);
  }
  Frame frame(av_frame_alloc());
  // Collects the frames the decoder has ready; one packet can yield none or several.
  auto take = [&](bool is_video) {
    AVCodecContext* c = decoders[is_video ? 0 : 1].get();
    while (avcodec_receive_frame(c, frame.get()) == 0) {
      if (is_video) {
        out.width = frame->width;
        out.height = frame->height;
        out.pixel_format = static_cast<AVPixelFormat>(frame->format);
        // Alignment 1 leaves out row padding, so frames can be compared byte by byte.
        std::vector<uint8_t> bytes(
            av_image_get_buffer_size(out.pixel_format, out.width, out.height, 1));
        av_image_copy_to_buffer(bytes.data(), static_cast<int>(bytes.size()), frame->data,
                                frame->linesize, out.pixel_format, out.width, out.height, 1);
        out.frames.push_back(std::move(bytes));
      } else {
        const auto fmt = static_cast<AVSampleFormat>(frame->format);
        out.sample_rate = frame->sample_rate;
        out.channels = frame->ch_layout.nb_channels;
        out.sample_format = av_get_packed_sample_fmt(fmt);
        const int size = av_get_bytes_per_sample(fmt);
        for (int i = 0; i < frame->nb_samples; ++i) {
          for (int ch = 0; ch < out.channels; ++ch) {
            // Planar samples come from the channel's own plane and packed ones from plane 0, so
            // the collected audio is interleaved either way.
            const uint8_t* p = av_sample_fmt_is_planar(fmt)
                                   ? frame->extended_data[ch] + i * size
                                   : frame->extended_data[0] + (i * out.channels + ch) * size;
            out.audio.insert(out.audio.end(), p, p + size);
          }
        }
        out.samples += frame->nb_samples;
      }
      av_frame_unref(frame.get());
    }
  };
  Packet packet(av_packet_alloc());
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    bool is_video = packet->stream_index == vi;
    if (is_video || packet->stream_index == ai) {
      avcodec_send_packet(decoders[is_video ? 0 : 1].get(), packet.get());
      take(is_video);
    }
    av_packet_unref(packet.get());
  }
  for (int k = 0; k < 2; ++k) {
    if (!decoders[k])
      continue;
    // A null packet ends the input and makes the decoder hand out its delayed frames.
    avcodec_send_packet(decoders[k].get(), nullptr);
    take(k == 0);
  }
  return out;
}

}  // namespace vantrel_test
