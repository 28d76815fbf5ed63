/*
 * Turns PCM input into compressed packets through FFmpeg. PlanAudio checks the stream's wave
 * format and settles rate, channels and either a constant bit rate or a LAME quality level. Open
 * must succeed before Encode: it builds the encoder, then a resampler and FIFO shaped to the
 * sample format that encoder takes. Each Encode call runs samples through Resample into the FIFO,
 * and EncodeFrames cuts the FIFO into encoder-sized frames that Send passes on to the caller's
 * sink. Flush drains the same chain from front to back and comes last.
 */
#include "platform/wmf/audio_encoder.h"

#include <cstdlib>
#include <cstring>

#include "platform/wmf/log.h"
#include "platform/wmf/status.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

namespace wmf {
namespace {

constexpr WORD kMp3Tag = 0x0055;

// LAME's -V level for a quality of 0 to 100, or for the average bit rate a VBR format lists.
int LameQuality(const StreamSettings& stream, const AudioCodec& codec, int64_t bitrate) {
  // An explicit quality wins over the bit rate. It is capped at 100 and mapped, rounded, onto 9
  // (worst) to 0 (best): 100 gives 50 / 100 = 0, 75 gives 275 / 100 = 2, and 0 gives 950 / 100 =
  // 9.
  if (auto quality = stream.properties.Number(g_wszVBRQuality))
    return static_cast<int>((100 - std::min<DWORD>(*quality, 100)) * 9 + 50) / 100;
  int best = 4;
  int64_t bestDistance = INT64_MAX;
  for (const AudioFormat& format : codec.vbrFormats) {
    const int64_t distance = std::llabs(format.bitrate - bitrate);
    // The strict comparison keeps the earlier row on a tie. For 128000 b/s the 120000 row is
    // nearest in the LAME table, so the result is V6.
    if (distance < bestDistance) {
      bestDistance = distance;
      best = format.lameQuality;
    }
  }
  return best;
}

}  // namespace

HRESULT PlanAudio(const StreamSettings& stream, const AudioCodec& codec, AudioPlan* plan) {
  const WAVEFORMATEX* wave = stream.mediaType.FormatAs<WAVEFORMATEX>();
  if (wave == nullptr || wave->nChannels < 1 || wave->nChannels > 8 ||
      wave->nSamplesPerSec < 1000 || wave->nSamplesPerSec > 384000)
    return NS_E_INVALID_OUTPUT_FORMAT;
  AudioPlan p;
  p.codec = &codec;
  p.sampleRate = static_cast<int>(wave->nSamplesPerSec);
  p.channels = wave->nChannels;
  // The stream's own bit rate takes precedence; the format block's bytes per second only fill in
  // when it is zero.
  p.bitrate = stream.bitrate != 0 ? stream.bitrate : int64_t{wave->nAvgBytesPerSec} * 8;
  // An MP3 format with zero bytes per second counts as VBR even without the property, because
  // AudioFormatType writes VBR MP3 formats that way.
  const bool vbr = stream.properties.Number(g_wszVBREnabled).value_or(0) != 0 ||
                   (codec.formatTag == kMp3Tag && wave->nAvgBytesPerSec == 0);
  if (vbr && codec.vbrFormats.empty())
    Note("%s has no VBR: encoding at a constant %lld b/s", codec.encoder,
         static_cast<long long>(p.bitrate));
  else if (vbr)
    p.lameQuality = LameQuality(stream, codec, p.bitrate);
  // A zero bit rate is acceptable only when a quality level drives the encoder. *plan stays
  // untouched on every failure.
  if (p.bitrate <= 0 && p.lameQuality < 0)
    return NS_E_INVALID_OUTPUT_FORMAT;
  *plan = p;
  return S_OK;
}

AudioEncoder::AudioEncoder(const AudioPlan& plan, const AudioInput& input)
    : plan_(plan), input_(input) {}

HRESULT AudioEncoder::Open(EncodePass pass, const std::string&) {
  if (pass != EncodePass::kSingle)
    return NS_E_INVALID_NUM_PASSES;
  const AVCodec* codec = avcodec_find_encoder_by_name(plan_.codec->encoder);
  if (codec == nullptr)
    return NS_E_AUDIO_CODEC_NOT_INSTALLED;
  context_.reset(avcodec_alloc_context3(codec));
  if (!context_)
    return E_OUTOFMEMORY;
  AVCodecContext* c = context_.get();
  c->sample_rate = plan_.sampleRate;
  av_channel_layout_default(&c->ch_layout, plan_.channels);
  c->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
  c->time_base = {1, plan_.sampleRate};
  c->bit_rate = plan_.bitrate;
  if (plan_.lameQuality >= 0) {
    // LAME's VBR level travels in global_quality, which FFmpeg expects in lambda units, hence the
    // scaling. Without the QSCALE flag the encoder would go by bit_rate.
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = plan_.lameQuality * FF_QP2LAMBDA;
  }
  int err = avcodec_open2(c, codec, nullptr);
  if (err < 0) {
    char text[128];
    Note("%s refused %d Hz, %d channels, %lld b/s: %s", plan_.codec->encoder, plan_.sampleRate,
         plan_.channels, static_cast<long long>(plan_.bitrate), AvErrorText(err, text));
    // Dropping the context makes a later Encode fail with NS_E_INVALID_REQUEST and a later Flush
    // do nothing, since both test context_.
    context_.reset();
    return NS_E_AUDIO_CODEC_ERROR;
  }
  AVChannelLayout inLayout;
  av_channel_layout_default(&inLayout, input_.channels);
  SwrContext* swr = nullptr;
  // Output settings come from the opened context, so this has to follow avcodec_open2. The FIFO
  // below uses the same sample format.
  err = swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &inLayout,
                            input_.sampleFormat, input_.sampleRate, 0, nullptr);
  resampler_.reset(swr);
  if (err < 0 || swr_init(swr) < 0)
    return E_OUTOFMEMORY;
  fifo_.reset(av_audio_fifo_alloc(c->sample_fmt, plan_.channels, 4096));
  frame_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!fifo_ || !frame_ || !packet_)
    return E_OUTOFMEMORY;
  return S_OK;
}

HRESULT AudioEncoder::Resample(const uint8_t* const* in, int count) {
  // An upper bound that also counts samples still held inside the resampler. The extra sample of
  // room used below keeps the planes from being empty when the bound is 0.
  const int room = swr_get_out_samples(resampler_.get(), count);
  if (room < 0)
    return E_FAIL;
  // Planar formats need one buffer per channel, packed ones a single interleaved buffer. With room
  // for 1024 samples, stereo planar float takes two planes of 1025 * 4 = 4100 bytes.
  const bool planar = av_sample_fmt_is_planar(context_->sample_fmt);
  const int planeCount = planar ? plan_.channels : 1;
  const int bytes = av_samples_get_buffer_size(nullptr, planar ? 1 : plan_.channels, room + 1,
                                               context_->sample_fmt, 1);
  converted_.resize(static_cast<size_t>(planeCount));
  planes_.resize(static_cast<size_t>(planeCount));
  for (int i = 0; i < planeCount; ++i) {
    converted_[i].resize(static_cast<size_t>(std::max(bytes, 1)));
    planes_[i] = converted_[i].data();
  }
  // A null input with count 0, as Flush passes, makes the resampler give up its delayed tail.
  const int produced = swr_convert(resampler_.get(), planes_.data(), room + 1,
                                   const_cast<const uint8_t**>(in), count);
  if (produced < 0)
    return NS_E_AUDIO_CODEC_ERROR;
  if (produced > 0 && av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(planes_.data()),
                                          produced) < produced)
    return E_OUTOFMEMORY;
  return S_OK;
}

HRESULT AudioEncoder::Encode(QWORD time, const BYTE* data, DWORD size, const PacketSink& sink) {
  if (!context_)
    return NS_E_INVALID_REQUEST;
  if (!started_) {
    // The stream starts where its first sample does; later samples follow on without gaps.
    const auto clamped = static_cast<int64_t>(std::min<QWORD>(time, INT64_MAX / 2));
    // Converts 100 ns units to samples: a time of 5000000 (half a second) at 44100 Hz gives 22050.
    // The clamp keeps a huge unsigned time from turning negative as int64_t.
    nextPts_ = av_rescale_rnd(clamped, plan_.sampleRate, 10000000, AV_ROUND_NEAR_INF);
    firstPts_ = nextPts_;
    started_ = true;
  }
  // Whole blocks only; a trailing partial block is dropped, so 10 bytes at a blockAlign of 4 count
  // as 2.
  const int count = static_cast<int>(size / static_cast<DWORD>(input_.blockAlign));
  if (count == 0)
    return S_OK;
  const uint8_t* in = data;
  if (input_.bitsPerSample == 24) {
    const size_t values = static_cast<size_t>(count) * input_.channels;
    widened_.resize(values);
    for (size_t i = 0; i < values; ++i) {
      // The three little-endian bytes go into the top of a 32-bit value, so the sign lands in bit
      // 31 and full scale is kept: FF FF FF becomes -256, which is -1 shifted up by 8 bits.
      const BYTE* s = data + i * 3;
      widened_[i] = static_cast<int32_t>((uint32_t{s[0]} << 8) | (uint32_t{s[1]} << 16) |
                                         (uint32_t{s[2]} << 24));
    }
    in = reinterpret_cast<const uint8_t*>(widened_.data());
  }
  HRESULT hr = Resample(&in, count);
  if (FAILED(hr))
    return hr;
  return EncodeFrames(sink, false);
}

HRESULT AudioEncoder::EncodeFrames(const PacketSink& sink, bool last) {
  // Encoders that accept any frame length report 0, and get 1024 samples at a time.
  const int frameSize = context_->frame_size > 0 ? context_->frame_size : 1024;
  // A remainder shorter than a frame waits for the next call unless last is set. With 2500 samples
  // and frames of 1152, two frames go out and 196 samples stay behind.
  while (av_audio_fifo_size(fifo_.get()) >= frameSize ||
         (last && av_audio_fifo_size(fifo_.get()) > 0)) {
    const int count = std::min(frameSize, av_audio_fifo_size(fifo_.get()));
    // The encoder may still hold a reference to the previous buffer, so each round releases it and
    // allocates a new one rather than overwriting it.
    av_frame_unref(frame_.get());
    frame_->nb_samples = count;
    frame_->format = context_->sample_fmt;
    frame_->sample_rate = context_->sample_rate;
    if (av_channel_layout_copy(&frame_->ch_layout, &context_->ch_layout) < 0 ||
        av_frame_get_buffer(frame_.get(), 0) < 0)
      return E_OUTOFMEMORY;
    av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame_->data), count);
    // Timestamps count samples, matching the time base of 1/sampleRate, and advance by what was
    // actually sent, including a short last frame.
    frame_->pts = nextPts_;
    nextPts_ += count;
    HRESULT hr = Send(frame_.get(), sink);
    if (FAILED(hr))
      return hr;
  }
  return S_OK;
}

HRESULT AudioEncoder::Send(AVFrame* frame, const PacketSink& sink) {
  return SendFrame(context_.get(), frame, packet_.get(), plan_.codec->encoder,
                   NS_E_AUDIO_CODEC_ERROR, [&](AVPacket* packet) {
                     // Counted before the sink runs, so bytes_ includes a packet that the sink
                     // then rejects.
                     bytes_ += packet->size;
                     return sink(packet);
                   });
}

HRESULT AudioEncoder::Flush(const PacketSink& sink) {
  if (!context_)
    return S_OK;
  // The order matters: the resampler's tail must reach the FIFO before the FIFO is emptied, and
  // the null frame, which tells the encoder that no more input follows, must come after the last
  // samples.
  HRESULT hr = Resample(nullptr, 0);
  if (SUCCEEDED(hr))
    hr = EncodeFrames(sink, true);
  if (SUCCEEDED(hr))
    hr = Send(nullptr, sink);
  return hr;
}

int64_t AudioEncoder::MeasuredBitrate() const {
  const int64_t samples = nextPts_ - firstPts_;
  if (plan_.lameQuality < 0 || samples <= 0)
    return 0;
  // Payload bits over the duration encoded so far: 240000 bytes over 441000 samples at 44100 Hz
  // give 192000 b/s. Constant-rate streams report 0, as does one with no samples yet.
  return av_rescale(bytes_ * 8, plan_.sampleRate, samples);
}

}  // namespace wmf
