// Small media files written by FFmpeg's own encoders and muxers, and a plain FFmpeg decode of a
// file to compare a reader against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

namespace vantrel_test {

struct MediaSpec {
  std::string format;  // FFmpeg muxer name: "avi", "matroska", "mp4", "wav"
  AVCodecID video_codec = AV_CODEC_ID_NONE;
  int width = 64;
  int height = 48;
  int frames = 30;
  AVRational fps{25, 1};
  AVPixelFormat pixel_format = AV_PIX_FMT_YUV420P;
  int gop = 10;
  int b_frames = 0;
  const char* encoder_options = "";  // "key=value;key=value" for the video encoder
  // Frame i is left out when i % dropped_every == dropped_offset: a gap in the times, which the
  // AVI muxer writes as an empty chunk.
  int dropped_every = 0;
  int dropped_offset = 0;
  AVCodecID audio_codec = AV_CODEC_ID_NONE;
  int sample_rate = 48000;
  int channels = 2;
  int64_t samples = 0;      // samples given to the audio encoder
  int64_t audio_delay = 0;  // samples by which the audio starts after the video
};

// Writes the file; frame i and audio sample k are deterministic patterns of i and k. Throws
// std::runtime_error when FFmpeg refuses.
void WriteMedia(const std::string& path, const MediaSpec& spec);

// Every frame and sample as FFmpeg decodes them, read start to end with no seeking.
struct DecodedMedia {
  int width = 0;
  int height = 0;
  AVPixelFormat pixel_format = AV_PIX_FMT_NONE;
  std::vector<std::vector<uint8_t>> frames;  // each plane's rows back to back, no padding
  int sample_rate = 0;
  int channels = 0;
  AVSampleFormat sample_format = AV_SAMPLE_FMT_NONE;  // packed
  int64_t samples = 0;
  std::vector<uint8_t> audio;  // interleaved
};

DecodedMedia DecodeMedia(const std::string& path);

}  // namespace vantrel_test
