// Random access to the samples of an audio stream, decoded on demand.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/avisynth/filters/stream_decoder.h"
#include "platform/avisynth/video_info.h"

namespace avs {

// Opening reads the stream once, keeping only where each block starts: compressed audio is
// decoded, so the sample count is exactly what the decoder delivers; plain PCM is counted from
// its packets. Reads decode again from the block before the asked
// range (seeking when it is far from the current position) and keep one block.
class AudioReader {
 public:
  // Throws a source Error when the stream cannot be opened or decoded.
  AudioReader(const std::string& path, StreamChoice choice);

  int sample_rate() const { return sample_rate_; }
  int channels() const { return channels_; }
  SampleType sample_type() const { return sample_type_; }
  int64_t sample_count() const { return sample_count_; }
  // Seconds from the start of the file to the first sample.
  double start_seconds() const { return start_seconds_; }
  // Seconds from the start of the file to the first frame of its first video track, if any.
  std::optional<double> video_start_seconds() const;

  // Writes count interleaved samples from start (both within the stream).
  void Read(uint8_t* out, int64_t start, int64_t count);

 private:
  struct Block {
    int64_t timestamp;
    int64_t first_sample;
  };

  static bool IsPlainPcm(AVCodecID id);
  void BuildIndex();
  void IndexPackets();
  void IndexDecodedBlocks();
  void AddBlock(int64_t timestamp, int64_t samples);
  void SetFormat(int rate, int channels, int format);
  size_t BlockOf(int64_t sample) const;
  void MoveTo(size_t block);
  bool DecodeNext();
  void Store(const AVFrame& frame, size_t block);

  StreamDecoder decoder_;
  FramePtr frame_;
  std::vector<Block> blocks_;
  bool timestamps_usable_ = true;
  int sample_rate_ = 0;
  int channels_ = 0;
  int format_ = AV_SAMPLE_FMT_NONE;
  SampleType sample_type_ = SampleType::kNone;
  int bytes_per_sample_ = 0;  // all channels
  int64_t sample_count_ = 0;
  double start_seconds_ = 0;
  size_t next_block_ = 0;  // the block the decoder delivers next
  std::vector<uint8_t> current_;
  int64_t current_first_ = 0;
  int64_t current_count_ = 0;
};

}  // namespace avs
