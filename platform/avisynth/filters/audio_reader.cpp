/*
 * Serves arbitrary sample ranges from a decoder that only runs forward. Construction fills a table
 * that pairs the timestamp of a block with its first sample number, then rewinds the decoder. A
 * read looks up the block in that table, moves the decoder there and copies out of current_, which
 * holds the last stored block already converted to interleaved output. The decoder position and
 * next_block_ must stay in step, because next_block_ names a decoded frame when its timestamp
 * cannot.
 */
#include "platform/avisynth/filters/audio_reader.h"

#include <algorithm>
#include <cstring>

namespace avs {

namespace {

// Blocks decoded and dropped after a seek, so that codecs with overlapping blocks deliver the same
// samples as a decode from the start.
constexpr size_t kPrerollBlocks = 4;
// Decoding forward through this many blocks is cheaper than a seek.
constexpr size_t kForwardBlocks = 64;

// 64-bit integers and doubles are narrowed to 32-bit types here, and WriteSample must make the
// same choices. Decoded 24-bit audio arrives in 32-bit samples, so only bits_per_raw_sample tells
// the two apart.
SampleType TypeOf(AVSampleFormat format, const AVCodecParameters& par) {
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
      return SampleType::kInt8;
    case AV_SAMPLE_FMT_S16:
      return SampleType::kInt16;
    case AV_SAMPLE_FMT_S32:
      return par.bits_per_raw_sample == 24 ? SampleType::kInt24 : SampleType::kInt32;
    case AV_SAMPLE_FMT_S64:
      return SampleType::kInt32;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL:
      return SampleType::kFloat;
    default:
      return SampleType::kNone;
  }
}

// One decoded value written in the clip's sample type.
void WriteSample(const uint8_t* in, AVSampleFormat format, SampleType type, uint8_t* out) {
  // Mapping to the packed format lets one case serve both layouts; Store has already located the
  // value.
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
      *out = *in;
      return;
    case AV_SAMPLE_FMT_S16:
      std::memcpy(out, in, 2);
      return;
    case AV_SAMPLE_FMT_S32: {
      int32_t v;
      std::memcpy(&v, in, 4);
      if (type == SampleType::kInt24) {
        // The 24 significant bits sit at the top of the 32: 0x12345600 becomes 0x123456 and is
        // written as 56 34 12, low byte first.
        uint32_t u = static_cast<uint32_t>(v) >> 8;
        out[0] = u & 0xFF;
        out[1] = (u >> 8) & 0xFF;
        out[2] = (u >> 16) & 0xFF;
      } else {
        std::memcpy(out, &v, 4);
      }
      return;
    }
    case AV_SAMPLE_FMT_S64: {
      int64_t v;
      std::memcpy(&v, in, 8);
      // Keeps the upper half, so full scale stays full scale: 0x1234567800000000 gives 0x12345678.
      int32_t high = static_cast<int32_t>(v >> 32);
      std::memcpy(out, &high, 4);
      return;
    }
    case AV_SAMPLE_FMT_FLT:
      std::memcpy(out, in, 4);
      return;
    case AV_SAMPLE_FMT_DBL: {
      double v;
      std::memcpy(&v, in, 8);
      float f = static_cast<float>(v);
      std::memcpy(out, &f, 4);
      return;
    }
    default:
      return;
  }
}

}  // namespace

AudioReader::AudioReader(const std::string& path, StreamChoice choice)
    : decoder_(path, AVMEDIA_TYPE_AUDIO, choice), frame_(MakeFrame()) {
  BuildIndex();
  if (blocks_.empty())
    decoder_.Fail("the audio track has no samples", 0);
  // Indexing leaves the decoder at the end of the stream, so it has to restart for block 0 to be
  // next.
  decoder_.Rewind();
  next_block_ = 0;
}

void AudioReader::BuildIndex() {
  if (IsPlainPcm(decoder_.codec()->codec_id)) {
    IndexPackets();
  } else {
    IndexDecodedBlocks();
  }
}

bool AudioReader::IsPlainPcm(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F64LE:
      return true;
    default:
      return false;
  }
}

// Uncompressed packets hold whole samples: their sizes give the blocks without decoding.
void AudioReader::IndexPackets() {
  const AVCodecContext* codec = decoder_.codec();
  SetFormat(codec->sample_rate, codec->ch_layout.nb_channels, codec->sample_fmt);
  // Uses the coded width, not the decoded one: 24-bit stereo takes 2 * 24 / 8 = 6 bytes here but 8
  // once decoded, so a 6000-byte packet counts as 1000 samples.
  const int coded_bytes = channels_ * av_get_bits_per_sample(codec->codec_id) / 8;
  PacketPtr packet = MakePacket();
  while (decoder_.ReadPacket(packet.get())) {
    int64_t samples = packet->size / coded_bytes;
    // A block without samples would share its first sample number with the following one.
    if (samples == 0)
      continue;
    AddBlock(packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts, samples);
  }
}

void AudioReader::IndexDecodedBlocks() {
  while (decoder_.NextFrame(frame_.get())) {
    if (blocks_.empty())
      SetFormat(frame_->sample_rate, frame_->ch_layout.nb_channels, frame_->format);
    // The first frame fixes the format, since a single sample type and channel count describe the
    // whole stream.
    if (frame_->sample_rate != sample_rate_ || frame_->ch_layout.nb_channels != channels_ ||
        frame_->format != format_) {
      decoder_.Fail("the audio format changes within the track", 0);
    }
    AddBlock(frame_->best_effort_timestamp, frame_->nb_samples);
    av_frame_unref(frame_.get());
  }
}

void AudioReader::AddBlock(int64_t ts, int64_t samples) {
  // DecodeNext searches the timestamps by bisection, so they must rise strictly. One missing or
  // repeated value turns them off for the whole stream, and blocks are then found by counting from
  // the start.
  if (ts == AV_NOPTS_VALUE || (!blocks_.empty() && ts <= blocks_.back().timestamp)) {
    timestamps_usable_ = false;
  }
  if (blocks_.empty()) {
    start_seconds_ = ts == AV_NOPTS_VALUE ? 0 : ts * av_q2d(decoder_.stream()->time_base);
  }
  // The running total before this block is its first sample: blocks of 1024 start at 0, 1024 and
  // 2048.
  blocks_.push_back({ts, sample_count_});
  sample_count_ += samples;
}

void AudioReader::SetFormat(int rate, int channels, int format) {
  sample_rate_ = rate;
  channels_ = channels;
  format_ = format;
  sample_type_ = TypeOf(static_cast<AVSampleFormat>(format_), *decoder_.stream()->codecpar);
  if (sample_rate_ <= 0 || channels_ <= 0 || sample_type_ == SampleType::kNone) {
    decoder_.Fail("the audio format is not supported", 0);
  }
  bytes_per_sample_ = channels_ * BytesPerSample(sample_type_);
}

std::optional<double> AudioReader::video_start_seconds() const {
  const AVFormatContext* format = decoder_.format();
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    // Cover art is stored as a video stream, but it has no place on the timeline.
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      if (stream->start_time == AV_NOPTS_VALUE)
        return 0.0;
      return stream->start_time * av_q2d(stream->time_base);
    }
  }
  return std::nullopt;
}

// Finds the last block starting at or before the sample. With starts 0, 1024 and 2048, sample 1500
// gives upper_bound index 2, hence block 1. The subtraction relies on a non-empty table and a
// sample that is not negative.
size_t AudioReader::BlockOf(int64_t sample) const {
  auto it = std::upper_bound(blocks_.begin(), blocks_.end(), sample,
                             [](int64_t s, const Block& b) { return s < b.first_sample; });
  return static_cast<size_t>(it - blocks_.begin()) - 1;
}

void AudioReader::Read(uint8_t* out, int64_t start, int64_t count) {
  while (count > 0) {
    if (start < current_first_ || start >= current_first_ + current_count_) {
      MoveTo(BlockOf(start));
      if (start < current_first_ || start >= current_first_ + current_count_) {
        // The decoder delivered less than it did when the track was indexed.
        std::memset(out, 0, count * bytes_per_sample_);
        return;
      }
    }
    int64_t offset = start - current_first_;
    // A request may span blocks: 100 samples from 1000 with blocks of 1024 copy 24, then 76 from
    // the next block.
    int64_t n = std::min(count, current_count_ - offset);
    std::memcpy(out, current_.data() + offset * bytes_per_sample_, n * bytes_per_sample_);
    out += n * bytes_per_sample_;
    start += n;
    count -= n;
  }
}

void AudioReader::MoveTo(size_t block) {
  // The first test also keeps the unsigned subtraction from wrapping. With next_block_ at 10,
  // block 74 is reached by decoding on, while 75 seeks to 71 and block 3 goes back.
  bool forward = block >= next_block_ && block - next_block_ <= kForwardBlocks;
  if (!forward) {
    size_t from = block > kPrerollBlocks ? block - kPrerollBlocks : 0;
    bool sought = timestamps_usable_ && from > 0 && decoder_.Seek(blocks_[from].timestamp);
    if (!sought)
      decoder_.Rewind();
    next_block_ = sought ? blocks_.size() : 0;  // unknown until a block is recognised
  }
  while (DecodeNext()) {
    if (next_block_ > block)
      return;
  }
}

bool AudioReader::DecodeNext() {
  if (!decoder_.NextFrame(frame_.get())) {
    // Emptying the cache makes the range check in Read fail, so stale samples are not returned.
    current_count_ = 0;
    return false;
  }
  // The count is the fallback; an exact timestamp match overrides it. After a seek the count is
  // out of range, so an unmatched frame leads to the restart below.
  size_t index = next_block_;
  if (timestamps_usable_) {
    auto it = std::lower_bound(blocks_.begin(), blocks_.end(), frame_->best_effort_timestamp,
                               [](const Block& b, int64_t ts) { return b.timestamp < ts; });
    if (it != blocks_.end() && it->timestamp == frame_->best_effort_timestamp) {
      index = static_cast<size_t>(it - blocks_.begin());
    }
  }
  if (index >= blocks_.size()) {
    // A block that cannot be placed after a seek: start over from the beginning.
    av_frame_unref(frame_.get());
    decoder_.Rewind();
    next_block_ = 0;
    // True here means only that decoding can go on; nothing was stored, and the loop in MoveTo
    // continues from block 0.
    return true;
  }
  Store(*frame_, index);
  av_frame_unref(frame_.get());
  next_block_ = index + 1;
  return true;
}

void AudioReader::Store(const AVFrame& frame, size_t block) {
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const bool planar = av_sample_fmt_is_planar(format);
  const int in_size = av_get_bytes_per_sample(format);
  const int out_size = BytesPerSample(sample_type_);
  int64_t end = block + 1 < blocks_.size() ? blocks_[block + 1].first_sample : sample_count_;
  current_first_ = blocks_[block].first_sample;
  // A frame longer than its indexed length is cut, so it cannot overlap the next block's samples.
  current_count_ = std::min<int64_t>(frame.nb_samples, end - current_first_);
  current_.assign(current_count_ * bytes_per_sample_, 0);
  for (int64_t i = 0; i < current_count_; ++i) {
    for (int c = 0; c < channels_; ++c) {
      // Planar frames have one buffer per channel, packed ones a single buffer: in 16-bit stereo,
      // sample 3 of channel 1 is at byte (3 * 2 + 1) * 2 = 14. The output is interleaved either
      // way, with its own sample size.
      const uint8_t* in = planar ? frame.extended_data[c] + i * in_size
                                 : frame.extended_data[0] + (i * channels_ + c) * in_size;
      WriteSample(in, format, sample_type_, current_.data() + (i * channels_ + c) * out_size);
    }
  }
}

}  // namespace avs
