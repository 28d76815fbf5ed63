// One stream of an AVI file demuxed and decoded by FFmpeg, as an installed decompressor would
// decode it for AVIFile. Used by the decoded video and audio streams.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/vfw/ffmpeg_handles.h"

namespace vfw {

class StreamDecoder {
 public:
  // Null (and a line on standard error saying why) when the file cannot be demuxed, its stream
  // `index` is not of `type` or has no decoder.
  static std::unique_ptr<StreamDecoder> Open(const std::string& path, int index, AVMediaType type);

  // The decode times of the video stream's key frames, read from its packets (the whole file is
  // read, nothing is decoded); false when the file cannot be read.
  static bool ReadKeyFrames(const std::string& path, int index, std::vector<int64_t>* times);

  AVStream* stream() const { return stream_; }
  AVCodecContext* codec() const { return codec_.get(); }

  // The next decoded frame, in display order; false at the end of the stream.
  bool NextFrame(AVFrame* frame);
  // The decode time of the first packet read since the last seek (AV_NOPTS_VALUE before one).
  int64_t FirstDts() const { return firstDts_; }
  // Moves to the key frame at or before `timestamp` (stream time base) with a fresh decoder
  // state; false when the demuxer cannot seek there.
  bool Seek(int64_t timestamp);

 private:
  StreamDecoder() = default;
  // An AVERROR code when the decoder cannot be opened.
  int OpenCodec();
  // Feeds the next packet of the stream; false at the end of the file (the decoder is then
  // drained).
  bool FeedPacket();

  FormatContextPtr format_;
  CodecContextPtr codec_;
  PacketPtr packet_;
  AVStream* stream_ = nullptr;
  int64_t firstDts_ = AV_NOPTS_VALUE;
  bool draining_ = false;
};

}  // namespace vfw
