// One stream of a media file with its decoder: the demuxing and decoding that the video and the
// audio readers share.
#pragma once

#include <cstdint>
#include <string>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/av_handles.h"

namespace avs {

// The file has no stream of the type asked for (as opposed to one that cannot be read).
class MissingTrack : public Error {
 public:
  explicit MissingTrack(const std::string& message) : Error(message, ErrorKind::kSource) {}
};

// Which stream of a type to open.
struct StreamChoice {
  enum class Rule { kFirst, kLargest, kAbsoluteIndex, kNthOfType };
  Rule rule = Rule::kFirst;
  int number = 0;
};

// FFmpeg's text for an error code.
std::string AvErrorText(int code);

class StreamDecoder {
 public:
  // Throws a source Error (naming the file and FFmpeg's reason) when the file, the stream or its
  // decoder cannot be opened; so do the other members when reading fails.
  // A non-zero `fourcc` decodes the stream as that FourCC says instead of as the file says.
  StreamDecoder(const std::string& path, AVMediaType type, StreamChoice choice,
                uint32_t fourcc = 0);

  const std::string& path() const { return path_; }
  AVStream* stream() const { return stream_; }
  AVCodecContext* codec() const { return codec_.get(); }
  AVFormatContext* format() const { return format_.get(); }

  // The next packet of this stream in file order; false at the end of the file.
  bool ReadPacket(AVPacket* packet);
  // The next decoded frame; false once the decoder is drained.
  bool NextFrame(AVFrame* frame);
  // Moves to the last key frame at or before `timestamp` (stream time base) and resets the
  // decoder; false when the demuxer cannot seek.
  bool Seek(int64_t timestamp);
  // Back to the start of the stream with a fresh decoder state.
  void Rewind();
  // Reads entry n of an AVI's index of this stream straight from the file, into memory kept for
  // the entries after it, and decodes it alone: for raw frames, which need no other packet and
  // whose memory would otherwise be new to the process each time. False when the entry is not
  // the stream's chunk or does not decode to a frame on its own; the demuxer must then be moved
  // (Seek, Rewind) before packets are read in order again.
  bool DecodeIndexed(int n, AVFrame* frame);

  [[noreturn]] void Fail(const std::string& what, int code) const;

 private:
  void Open(AVMediaType type, StreamChoice choice);
  int FindStream(AVMediaType type, StreamChoice choice) const;
  void OpenDecoder();

  std::string path_;
  AVMediaType type_;
  uint32_t fourcc_;
  FormatContextPtr format_;
  CodecContextPtr codec_;
  PacketPtr packet_;
  BufferPoolPtr pool_;  // for DecodeIndexed
  int pool_size_ = 0;
  AVStream* stream_ = nullptr;
  bool decode_times_only_ = false;
  bool flushing_ = false;
  bool drained_ = false;
  int failures_ = 0;
};

}  // namespace avs
