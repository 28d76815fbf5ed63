/*
 * Serves a stream's audio as 16-bit PCM by running it through an FFmpeg decoder and a resampler.
 * Creation decodes one frame to learn the rate and channels; the first request for the stream's
 * info decodes the rest to get the length, then starts over. A read plans its size, moves the
 * decoder to the wanted sample frame and copies from `pending_`, refilling it as it empties.
 * `pending_` and `position_` must change together, and reading and counting hold the mutex for
 * that.
 */
#include "platform/vfw/decoded_audio_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "platform/win32/media_formats.h"

namespace vfw {
namespace {

// A read of a convenient size gives this fraction of a second.
constexpr int kConvenientBlocksPerSecond = 25;
constexpr uint64_t kMaxLong = std::numeric_limits<LONG>::max();

}  // namespace

std::shared_ptr<StreamSource> DecodedAudioStream::Create(const std::string& path, int index,
                                                         const StreamSource& stored) {
  std::shared_ptr<DecodedAudioStream> stream(new DecodedAudioStream);
  stream->path_ = path;
  stream->index_ = index;
  stream->decoder_ = StreamDecoder::Open(path, index, AVMEDIA_TYPE_AUDIO);
  stream->frame_.reset(av_frame_alloc());
  if (stream->decoder_ == nullptr || stream->frame_ == nullptr)
    return nullptr;
  // This first frame sets rate_, channels_ and blockAlign_, which Describe needs. Its samples stay
  // in pending_ for Count to include.
  if (!stream->Fill()) {
    std::fprintf(stderr, "vantrel: stream %d of %s cannot be decoded: no audio decodes\n", index,
                 path.c_str());
    return nullptr;
  }
  stream->Describe(stored.Info());
  return stream;
}

const AVISTREAMINFOA& DecodedAudioStream::Info() const {
  // The stream is never a const object: only its callers see it so.
  std::call_once(counted_, [this] { const_cast<DecodedAudioStream*>(this)->Count(); });
  return info_;
}

// Counting by decoding is exact whatever the codec's delay and padding.
void DecodedAudioStream::Count() {
  std::lock_guard lock(mutex_);
  // Create has already taken the first frame out of the decoder, so its bytes count before the
  // loop goes on.
  uint64_t bytes = pending_.size();
  pending_.clear();
  while (Fill()) {
    bytes += pending_.size();
    pending_.clear();
  }
  length_ = std::min(bytes / blockAlign_, kMaxLong);
  // Counting has used up the decoder; reads need it back at sample frame 0.
  Restart();
  // Needs length_: the start gives way so that start plus length still fits a LONG.
  info_.dwStart = static_cast<DWORD>(std::min<uint64_t>(info_.dwStart, kMaxLong - length_));
  info_.dwLength = static_cast<DWORD>(length_);
}

void DecodedAudioStream::Describe(const AVISTREAMINFOA& stored) {
  info_ = stored;
  info_.fccHandler = 0;
  // Rate over scale must give sample frames a second: 44100 Hz stereo has scale 4 and rate 176400.
  info_.dwScale = blockAlign_;
  info_.dwRate = static_cast<DWORD>(rate_) * blockAlign_;
  info_.dwSampleSize = blockAlign_;
  info_.dwInitialFrames = 0;
  // The start keeps its time, counted in sample frames now.
  const uint64_t start =
      stored.dwRate == 0 ? 0 : uint64_t{stored.dwStart} * stored.dwScale * rate_ / stored.dwRate;
  info_.dwStart = static_cast<DWORD>(std::min(start, kMaxLong));
  // 44100 Hz stereo gives 44100 / 25 + 1 = 1765 sample frames, 7060 bytes. Read plans with the
  // same count.
  info_.dwSuggestedBufferSize =
      static_cast<DWORD>(rate_ / kConvenientBlocksPerSecond + 1) * blockAlign_;
  WAVEFORMATEX wave{};
  wave.wFormatTag = WAVE_FORMAT_PCM;
  wave.nChannels = static_cast<WORD>(channels_);
  wave.nSamplesPerSec = static_cast<DWORD>(rate_);
  wave.nAvgBytesPerSec = info_.dwRate;
  wave.nBlockAlign = static_cast<WORD>(blockAlign_);
  wave.wBitsPerSample = 16;
  const BYTE* bytes = reinterpret_cast<const BYTE*>(&wave);
  format_.assign(bytes, bytes + sizeof wave);
}

// A fresh decoder: a flushed one does not start again with the same samples for every codec
// (AAC and AC-3 differ).
bool DecodedAudioStream::Restart() {
  decoder_ = StreamDecoder::Open(path_, index_, AVMEDIA_TYPE_AUDIO);
  if (decoder_ == nullptr)
    return false;
  // The converter may hold samples from the old position, which would otherwise come out ahead of
  // the new start.
  swr_.reset();
  pending_.clear();
  position_ = 0;
  return true;
}

// Empty frames and frames that fail to convert are passed over, so false means that the decoder
// gives no more.
bool DecodedAudioStream::Fill() {
  while (decoder_ != nullptr && decoder_->NextFrame(frame_.get())) {
    if (frame_->nb_samples > 0 && Convert(*frame_))
      return true;
  }
  return false;
}

// The first frame sets the served rate and channels; later frames that differ are converted
// to them.
bool DecodedAudioStream::Convert(const AVFrame& frame) {
  if (rate_ == 0) {
    // At most 32767 channels, so that blockAlign_ (65534 then) fits the WORD nBlockAlign.
    if (frame.sample_rate <= 0 || frame.ch_layout.nb_channels <= 0 ||
        frame.ch_layout.nb_channels > 0xFFFF / 2)
      return false;
    rate_ = frame.sample_rate;
    channels_ = frame.ch_layout.nb_channels;
    blockAlign_ = static_cast<DWORD>(channels_) * 2;
  }
  const bool changed = swr_ == nullptr || frame.sample_rate != inRate_ ||
                       frame.format != inFormat_ ||
                       av_channel_layout_compare(&frame.ch_layout, &inLayout_) != 0;
  if (changed) {
    AVChannelLayout out{};
    av_channel_layout_default(&out, channels_);
    AVChannelLayout in{};
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
      av_channel_layout_default(&in, frame.ch_layout.nb_channels);
    else
      av_channel_layout_copy(&in, &frame.ch_layout);
    SwrContext* raw = nullptr;
    const int code = swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_S16, rate_, &in,
                                         static_cast<AVSampleFormat>(frame.format),
                                         frame.sample_rate, 0, nullptr);
    swr_.reset(raw);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (code < 0 || swr_init(swr_.get()) < 0) {
      swr_.reset();
      return false;
    }
    inRate_ = frame.sample_rate;
    inFormat_ = static_cast<AVSampleFormat>(frame.format);
    // Keeps the frame's own layout, not the default put in for an unspecified one, so that the
    // next such frame compares equal and the converter stays.
    av_channel_layout_uninit(&inLayout_);
    av_channel_layout_copy(&inLayout_, &frame.ch_layout);
  }
  const int room = swr_get_out_samples(swr_.get(), frame.nb_samples);
  if (room <= 0)
    return false;
  const size_t used = pending_.size();
  // Room is an upper bound: if 1100 stereo frames are allowed for and 1024 made, pending_ grows by
  // 4400 bytes and is then cut back to 4096 new ones.
  pending_.resize(used + static_cast<size_t>(room) * blockAlign_);
  uint8_t* out = pending_.data() + used;
  const int made = swr_convert(swr_.get(), &out, room,
                               const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
  pending_.resize(used + static_cast<size_t>(std::max(made, 0)) * blockAlign_);
  return made > 0;
}

void DecodedAudioStream::SkipTo(uint64_t sample) {
  if (sample < position_ && !Restart())
    return;
  for (;;) {
    const uint64_t held = pending_.size() / blockAlign_;
    // With position_ 1000 and 1024 frames held, sample 1500 drops 500 frames; sample 2024 is just
    // past them and needs another Fill.
    if (sample < position_ + held) {
      const size_t drop = static_cast<size_t>(sample - position_) * blockAlign_;
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(drop));
      position_ = sample;
      return;
    }
    position_ += held;
    pending_.clear();
    if (!Fill())
      return;
  }
}

HRESULT DecodedAudioStream::Read(const ReadRequest& request, ReadResult* result) {
  // Must come before the lock: Count takes the same mutex. It also settles dwStart and length_,
  // used below.
  Info();
  const uint64_t first = static_cast<uint64_t>(request.start) - info_.dwStart;
  uint64_t count = 0;
  const HRESULT planned =
      PlanSampleRead(request, length_ - first, rate_ / kConvenientBlocksPerSecond + 1, blockAlign_,
                     result, &count);
  if (planned != S_OK)
    return SUCCEEDED(planned) ? S_OK : planned;
  const size_t bytes = static_cast<size_t>(count) * blockAlign_;
  std::lock_guard lock(mutex_);
  SkipTo(first);
  BYTE* out = static_cast<BYTE*>(request.buffer);
  size_t done = 0;
  while (done < bytes) {
    if (pending_.empty() && !Fill())
      break;
    const size_t take = std::min(pending_.size(), bytes - done);
    std::memcpy(out + done, pending_.data(), take);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(take));
    position_ += take / blockAlign_;
    done += take;
  }
  // A second decoding that gives less than the first (a read failure) ends in silence.
  std::fill(out + done, out + bytes, BYTE{0});
  // Counts any silence as read, so the next read in sequence does not look like a step back and
  // restart the decoder.
  position_ = first + count;
  result->samples = static_cast<LONG>(count);
  return S_OK;
}

}  // namespace vfw
