// Audio: sample type conversions, ResampleAudio, DelayAudio, ConvertToMono, GetChannel(s),
// MergeChannels, MonoToStereo, MixAudio, Amplify(dB) and Normalize.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/audio_convert.h"
#include "platform/avisynth/filters/filter_clip.h"
#include "platform/avisynth/filters/registration.h"

namespace avs {

namespace {

// Requests are served in pieces of this many samples, so that buffers stay small.
constexpr int64_t kChunk = 16384;

// Integer samples are carried as int32 scaled to the full 32-bit range.
int32_t LoadInt(const uint8_t* p, SampleType type) {
  switch (type) {
    case SampleType::kInt8:
      // 8-bit samples are unsigned with silence at 0x80. Flipping the top bit makes them signed:
      // 0x80 becomes 0, 0xFF becomes 0x7F000000 and 0x00 the most negative value.
      return static_cast<int32_t>(static_cast<uint32_t>(p[0] ^ 0x80) << 24);
    case SampleType::kInt16: {
      int16_t v;
      // Copied with memcpy because p is a byte pointer that need not be aligned for the wider
      // type.
      std::memcpy(&v, p, 2);
      // Shifted as unsigned so that negative samples are not shifted left as signed values.
      return static_cast<int32_t>(static_cast<uint32_t>(v) << 16);
    }
    case SampleType::kInt24:
      // Three bytes, lowest first, go into the upper 24 bits, which puts the sample's sign bit at
      // bit 31.
      return static_cast<int32_t>((uint32_t{p[0]} << 8) | (uint32_t{p[1]} << 16) |
                                  (uint32_t{p[2]} << 24));
    case SampleType::kInt32: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    // Float samples have no integer form here. LoadFloat handles them before it calls this
    // function.
    default:
      return 0;
  }
}

// The reverse of LoadInt. It keeps the top bits and drops the rest without rounding: 0x12345678 is
// stored as 0x1234 in 16 bits and as the bytes 56 34 12 in 24. A sample loaded and stored in the
// same integer type comes back unchanged.
void StoreInt(int32_t v, uint8_t* p, SampleType type) {
  uint32_t u = static_cast<uint32_t>(v);
  switch (type) {
    case SampleType::kInt8:
      p[0] = static_cast<uint8_t>((u >> 24) ^ 0x80);
      return;
    case SampleType::kInt16: {
      int16_t s = static_cast<int16_t>(v >> 16);
      std::memcpy(p, &s, 2);
      return;
    }
    case SampleType::kInt24:
      p[0] = (u >> 8) & 0xFF;
      p[1] = (u >> 16) & 0xFF;
      p[2] = (u >> 24) & 0xFF;
      return;
    case SampleType::kInt32:
      std::memcpy(p, &v, 4);
      return;
    default:
      return;
  }
}

// Integers are divided by 2^31, so full scale maps to -1 to 1 for all integer types: 16-bit -32768
// gives -1.0 and 16384 gives 0.5.
float LoadFloat(const uint8_t* p, SampleType type) {
  if (type == SampleType::kFloat) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
  }
  return static_cast<float>(LoadInt(p, type) / 2147483648.0);
}

// Float to an integer type: scaled, saturated and truncated toward 0.
void StoreFloat(float f, uint8_t* p, SampleType type) {
  if (type == SampleType::kFloat) {
    std::memcpy(p, &f, 4);
    return;
  }
  int bits = BytesPerSample(type) * 8;
  // Computed in double because scale - 1 for 32 bits, 2147483647, has no exact float. For 16 bits
  // the scale is 32768, so 0.5 gives 16384 and 1.0 saturates to 32767.
  double scale = std::ldexp(1.0, bits - 1);
  // NaN becomes silence; infinities saturate like any value out of range.
  double v = std::isnan(f) ? 0.0 : std::trunc(std::clamp<double>(f * scale, -scale, scale - 1));
  // The value is moved up to the top of 32 bits, since StoreInt takes its result from there. For
  // 16 bits, 16384 becomes 0x40000000 and is stored as 16384 again.
  StoreInt(static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(v)) << (32 - bits)), p,
           type);
}

// Changes the sample type and nothing else: rate, channels and length stay the child's.
// ConvertAudio creates it when the types differ.
class ConvertAudioClip : public FilterClip {
 public:
  ConvertAudioClip(PClip child, SampleType type) : FilterClip(std::move(child)) {
    vi_.sample_type = type;
  }

 protected:
  void Audio(void* buffer, int64_t start, int64_t count) override {
    const SampleType from = child_->GetVideoInfo().sample_type;
    const int in_size = BytesPerSample(from);
    const int out_size = BytesPerSample(vi_.sample_type);
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
      int64_t n = std::min(count, kChunk);
      // One value per channel per sample. The byte sizes below are per value, so channels need no
      // loop of their own.
      int64_t values = n * vi_.channels;
      in_.resize(values * in_size);
      child_->GetAudio(in_.data(), start, n);
      for (int64_t i = 0; i < values; ++i) {
        const uint8_t* p = in_.data() + i * in_size;
        uint8_t* q = out + i * out_size;
        // Integer to integer stays in int32, because a float holds just 24 significant bits and
        // would lose the low bits of 32-bit samples.
        if (from == SampleType::kFloat || vi_.sample_type == SampleType::kFloat) {
          StoreFloat(LoadFloat(p, from), q, vi_.sample_type);
        } else {
          StoreInt(LoadInt(p, from), q, vi_.sample_type);
        }
      }
      out += values * out_size;
      start += n;
      count -= n;
    }
  }

 private:
  // The child's raw samples for one piece. Kept between calls so that the memory is reused; Audio
  // alone uses it.
  std::vector<uint8_t> in_;
};

// Reads a float clip's audio into floats.
void ReadFloats(Clip& clip, std::vector<float>& out, int64_t start, int64_t count) {
  // The clip must already be float: GetAudio writes by the clip's own sample size into a buffer
  // sized for floats. The range may reach past either end, where GetAudio supplies zeros.
  out.resize(count * clip.GetVideoInfo().channels);
  clip.GetAudio(out.data(), start, count);
}

// Writes floats as the clip's 16-bit or float samples; 16-bit values are rounded and saturated.
void WriteSamples(const float* in, int64_t values, SampleType type, void* buffer) {
  // Any type but float is written as int16, so callers pass a type that came from WorkingType.
  if (type == SampleType::kFloat) {
    std::memcpy(buffer, in, values * sizeof(float));
    return;
  }
  auto* out = static_cast<int16_t*>(buffer);
  for (int64_t i = 0; i < values; ++i) {
    // Clamped before rounding so that the result fits int16: 1.0 scales to 32768 and is stored as
    // 32767. NaN is handled apart, as a clamp would let it through.
    const float v = std::isnan(in[i]) ? 0.0f : std::clamp(in[i] * 32768.0f, -32768.0f, 32767.0f);
    out[i] = static_cast<int16_t>(std::lround(v));
  }
}

// The type a filter that works on 16-bit and float audio works in: 16-bit stays, all else is
// float.
SampleType WorkingType(SampleType type) {
  return type == SampleType::kInt16 ? SampleType::kInt16 : SampleType::kFloat;
}

// A windowed-sinc resampler. Output sample k lies at input position k * step_num / step_den.
class Resample : public FilterClip {
 public:
  // step_num / step_den is the old rate over the new one, in input samples per output sample. The
  // base class gets a float version of the child, while out_type_ is taken from the child as it
  // was passed in.
  Resample(PClip child, int64_t step_num, int64_t step_den, int rate, int64_t samples)
      : FilterClip(ConvertAudio(child, SampleType::kFloat)),
        out_type_(WorkingType(child->GetVideoInfo().sample_type)),
        step_num_(step_num),
        step_den_(step_den) {
    vi_.audio_rate = rate;
    vi_.num_audio_samples = samples;
    vi_.sample_type = out_type_;
    // Going down in rate, the filter must also remove what the new rate cannot hold: 48000 to
    // 44100 gives 0.91875. Going up, the cutoff stays at 1.
    cutoff_ = std::min(1.0, static_cast<double>(step_den) / step_num);
    // A lower cutoff widens the sinc, so more taps are needed for the same number of zero
    // crossings: 16 / 0.91875 rounds up to 18 on each side.
    half_ = static_cast<int>(std::min(std::ceil(kZeroCrossings / cutoff_), double{kMaxHalf}));
    int64_t g = std::gcd(step_num, step_den);
    // Output positions repeat their fractions after this many samples. For 48000 to 44100 the
    // common divisor is 300, which leaves 147 phases and a table of 147 * 36 weights.
    phases_ = step_den / g;
    // Ratios with too many phases or taps get no table, and Weights computes each set when it is
    // needed.
    if (phases_ <= kMaxTablePhases && phases_ * 2 * half_ <= kMaxTableTaps)
      BuildTable();
  }

 protected:
  // For each pass it reads the input span the kernel covers, then builds each output sample as a
  // weighted sum of 2 * half_ input samples per channel.
  void Audio(void* buffer, int64_t start, int64_t count) override {
    const int ch = vi_.channels;
    auto* out = static_cast<uint8_t*>(buffer);
    std::vector<double> weights(2 * half_);
    // Output samples per pass, so that the input they span stays within kMaxSpan samples.
    const int64_t per_pass = std::max<int64_t>(
        1, std::min<int64_t>(kChunk, (kMaxSpan - 2 * half_) * step_den_ / step_num_));
    while (count > 0) {
      // At a 256:1 reduction half_ is 4096, so a pass is (2^20 - 8192) / 256 = 4064 output
      // samples. At ordinary ratios kChunk is the smaller limit.
      int64_t n = std::min(count, per_pass);
      // The first and last input samples that the kernel touches. Near the start this is negative,
      // for example -17 with half_ at 18, and GetAudio returns zeros for that part.
      int64_t first = Position(start) - half_ + 1;
      int64_t last = Position(start + n - 1) + half_;
      ReadFloats(*child_, in_, first, last - first + 1);
      // Cleared on every pass because the taps are added up in place.
      result_.assign(n * ch, 0.0f);
      for (int64_t k = 0; k < n; ++k) {
        int64_t pos = Position(start + k);
        const double* w = Weights(start + k, weights);
        // Points at the sample for tap 0, pos - half_ + 1, counted from the start of the span just
        // read.
        const float* src = in_.data() + (pos - half_ + 1 - first) * ch;
        for (int t = 0; t < 2 * half_; ++t) {
          for (int c = 0; c < ch; ++c)
            result_[k * ch + c] += static_cast<float>(w[t] * src[t * ch + c]);
        }
      }
      WriteSamples(result_.data(), n * ch, out_type_, out);
      out += n * vi_.BytesPerAudioSample();
      start += n;
      count -= n;
    }
  }

 private:
  // Kernel width on each side, in zero crossings of the sinc. More of them give a steeper filter
  // and more work per sample.
  static constexpr int kZeroCrossings = 16;
  static constexpr int64_t kMaxTablePhases = 4096;
  // At most 2^20 weights, which is 8 MiB of doubles.
  static constexpr int64_t kMaxTableTaps = int64_t{1} << 20;
  // Past a reduction of kMaxHalf / kZeroCrossings (256:1) the kernel keeps this half-width, and
  // so fewer zero crossings: memory and work per sample stay bounded for any ratio.
  static constexpr int kMaxHalf = 4096;
  static constexpr int64_t kMaxSpan = int64_t{1} << 20;

  // The input sample at or just before output sample k; Fraction gives the rest. With 48000 /
  // 44100, k = 10 lies at 10.88, so the position is 10. The product is taken in 128 bits, as a
  // late sample times a large step may not fit 64.
  int64_t Position(int64_t k) const {
    return static_cast<int64_t>((static_cast<__int128>(k) * step_num_) / step_den_);
  }
  double Fraction(int64_t k) const {
    return static_cast<double>((static_cast<__int128>(k) * step_num_) % step_den_) / step_den_;
  }

  // Taps for input samples pos-half+1 .. pos+half, normalised to a sum of 1.
  void Compute(double fraction, double* w) const {
    double sum = 0;
    for (int t = 0; t < 2 * half_; ++t) {
      // Distance from the exact output position to the tap's input sample. Tap half_ - 1 is the
      // sample at pos, so its distance is -fraction.
      double x = (t - half_ + 1) - fraction;
      // Divided by half_ + 1 and not half_, so that the outermost taps still fall inside the
      // window.
      double u = x / (half_ + 1);
      // A Blackman window: 1 at the centre, falling to 0 at u = 1 and u = -1.
      double window = 0.42 + 0.5 * std::cos(M_PI * u) + 0.08 * std::cos(2 * M_PI * u);
      double arg = M_PI * cutoff_ * x;
      // At the centre sin(arg) / arg would be 0 / 0; its limit is 1.
      double sinc = std::fabs(arg) < 1e-12 ? 1.0 : std::sin(arg) / arg;
      w[t] = std::fabs(u) < 1 ? sinc * window : 0;
      sum += w[t];
    }
    // With weights that sum to 1, a constant input keeps its level at every fraction.
    for (int t = 0; t < 2 * half_; ++t)
      w[t] /= sum;
  }

  // Row p holds the 2 * half_ weights for the fraction p / phases_. Weights finds its row by the
  // same layout.
  void BuildTable() {
    table_.resize(phases_ * 2 * half_);
    for (int64_t p = 0; p < phases_; ++p) {
      Compute(static_cast<double>(p) / phases_, table_.data() + p * 2 * half_);
    }
  }

  const double* Weights(int64_t k, std::vector<double>& scratch) const {
    if (!table_.empty()) {
      // The remainder is a multiple of the common divisor, so this division is exact. With 48000 /
      // 44100, k = 1 leaves 3900, and 3900 * 147 / 44100 is row 13.
      int64_t phase = static_cast<int64_t>((static_cast<__int128>(k) * step_num_ % step_den_) *
                                           phases_ / step_den_);
      return table_.data() + phase * 2 * half_;
    }
    // scratch must hold 2 * half_ values. The pointer returned is good until the next call that
    // uses the same scratch.
    Compute(Fraction(k), scratch.data());
    return scratch.data();
  }

  SampleType out_type_;
  int64_t step_num_;
  int64_t step_den_;
  double cutoff_ = 1;
  int half_ = kZeroCrossings;
  int64_t phases_ = 1;
  std::vector<double> table_;
  std::vector<float> in_;
  std::vector<float> result_;
};

// A clip without audio comes back as it is. The new rate is num / den, so it need not be a whole
// number.
Value MakeResample(const PClip& clip, int num, int den) {
  const VideoInfo& vi = clip->GetVideoInfo();
  if (!vi.HasAudio())
    return clip;
  if (num <= 0 || den <= 0)
    throw Error("ResampleAudio: the new rate must be greater than 0.");
  // The stored rate is rounded, while the resampling step keeps the exact ratio: 44100000 / 1001
  // is stored as 44056.
  int rate = static_cast<int>(std::lround(static_cast<double>(num) / den));
  // A positive ratio can still round to 0, as 1 / 3 does.
  if (rate <= 0)
    throw Error("ResampleAudio: the new rate must be greater than 0.");
  // Keeps the duration: 480000 samples at 48000 Hz become 441000 at 44100.
  int64_t samples =
      static_cast<int64_t>(std::llround(static_cast<long double>(vi.num_audio_samples) * num /
                                        (static_cast<long double>(den) * vi.audio_rate)));
  PClip typed = ConvertAudio(clip, WorkingType(vi.sample_type));
  // Nothing to resample, but the result still has the working type, just as the resampled clip
  // would.
  if (samples == vi.num_audio_samples && rate == vi.audio_rate)
    return typed;
  return PClip(std::make_shared<Resample>(clip, int64_t{vi.audio_rate} * den, num, rate, samples));
}

// Moves the audio by shifting the range asked of the child. A positive delay of 100 asks for
// sample -100 first, which GetAudio answers with silence; a delay of -100 starts at sample 100.
class DelayAudio : public FilterClip {
 public:
  DelayAudio(PClip child, int64_t delay) : FilterClip(std::move(child)), delay_(delay) {
    // The length changes with the delay. Cutting off more than there is leaves 0 samples, not a
    // negative count.
    vi_.num_audio_samples = std::max<int64_t>(0, vi_.num_audio_samples + delay);
  }

 protected:
  void Audio(void* buffer, int64_t start, int64_t count) override {
    child_->GetAudio(buffer, start - delay_, count);
  }

 private:
  int64_t delay_;
};

// Output channel i is the child's channel map[i] (0-based).
class ChannelSelect : public FilterClip {
 public:
  // map may repeat or reorder channels, and its size becomes the new channel count. Its entries
  // must be valid channels of the child, which MakeGetChannels checks.
  ChannelSelect(PClip child, std::vector<int> map)
      : FilterClip(std::move(child)), map_(std::move(map)) {
    vi_.channels = static_cast<int>(map_.size());
  }

 protected:
  void Audio(void* buffer, int64_t start, int64_t count) override {
    const VideoInfo& in = child_->GetVideoInfo();
    const int size = vi_.BytesPerChannelSample();
    in_.resize(count * in.BytesPerAudioSample());
    child_->GetAudio(in_.data(), start, count);
    auto* out = static_cast<uint8_t*>(buffer);
    for (int64_t i = 0; i < count; ++i) {
      for (size_t c = 0; c < map_.size(); ++c) {
        // Samples are copied as bytes, so one loop serves all sample types.
        std::memcpy(out + (i * map_.size() + c) * size,
                    in_.data() + (i * in.channels + map_[c]) * size, size);
      }
    }
  }

 private:
  std::vector<int> map_;
  std::vector<uint8_t> in_;
};

// Turns the script's channel numbers, which start at 1, into indexes from 0. On a stereo clip, 2
// and 1 give the map {1, 0}, which swaps the sides.
Value MakeGetChannels(const PClip& clip, const std::vector<int>& channels) {
  const VideoInfo& vi = clip->GetVideoInfo();
  if (!vi.HasAudio())
    throw Error("GetChannel: The clip has no audio.");
  std::vector<int> map;
  for (int c : channels) {
    if (c < 1)
      throw Error("GetChannel: There are no channels below 1! (first channel is 1)");
    if (c > vi.channels)
      throw Error("GetChannel: Attempted to request a channel that didn't exist!");
    map.push_back(c - 1);
  }
  return PClip(std::make_shared<ChannelSelect>(clip, std::move(map)));
}

// Filters that compute each output sample from the float values of one input sample.
class FloatAudioFilter : public FilterClip {
 public:
  // The child is read as float, but the output type follows the clip as it was passed in: 16-bit
  // input gives 16-bit output, other types give float.
  explicit FloatAudioFilter(PClip child)
      : FilterClip(ConvertAudio(child, SampleType::kFloat)),
        out_type_(WorkingType(child->GetVideoInfo().sample_type)) {
    vi_.sample_type = out_type_;
  }

 protected:
  // Drives the subclass: reads a piece, lets Process fill result_, then converts it to out_type_.
  // Input is sized by the child's channels and output by vi_.channels, so Process may change the
  // channel count.
  void Audio(void* buffer, int64_t start, int64_t count) override {
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
      int64_t n = std::min(count, kChunk);
      ReadFloats(*child_, in_, start, n);
      result_.resize(n * vi_.channels);
      Process(in_.data(), result_.data(), start, n);
      WriteSamples(result_.data(), n * vi_.channels, out_type_, out);
      out += n * vi_.BytesPerAudioSample();
      start += n;
      count -= n;
    }
  }
  // `samples` samples from sample `start`.
  virtual void Process(const float* in, float* out, int64_t start, int64_t samples) = 0;

  SampleType out_type_;

 private:
  std::vector<float> in_;
  std::vector<float> result_;
};

// The channels of several clips side by side, over the first clip's video and length.
class MergeChannels : public FilterClip {
 public:
  // The base class copies the first clip before the vector is moved into clips_, so that clip is
  // held twice: as the child and as the first entry.
  explicit MergeChannels(std::vector<PClip> clips)
      : FilterClip(clips.front()), clips_(std::move(clips)) {
    vi_.channels = 0;
    for (const PClip& c : clips_)
      vi_.channels += c->GetVideoInfo().channels;
  }
  // Released through ReleaseInput so that a long chain of merges is not freed by nested
  // destructors.
  ~MergeChannels() override {
    for (PClip& c : clips_)
      ReleaseInput(c);
  }

 protected:
  void Audio(void* buffer, int64_t start, int64_t count) override {
    const int size = vi_.BytesPerChannelSample();
    auto* out = static_cast<uint8_t*>(buffer);
    int first_channel = 0;
    for (const PClip& c : clips_) {
      const int ch = c->GetVideoInfo().channels;
      // Relies on all clips having the same sample type, which MakeMerge sees to. A clip shorter
      // than the first gives silence after its end.
      in_.resize(count * ch * size);
      c->GetAudio(in_.data(), start, count);
      for (int64_t i = 0; i < count; ++i) {
        // Puts this clip's channels side by side inside each output sample. With two stereo clips,
        // the second one's start at channel 2.
        std::memcpy(out + (i * vi_.channels + first_channel) * size, in_.data() + i * ch * size,
                    ch * size);
      }
      first_channel += ch;
    }
  }

 private:
  std::vector<PClip> clips_;
  std::vector<uint8_t> in_;
};

// Clips of one sample type keep it, so two 24-bit clips merge as 24-bit. If the types differ, all
// of them are converted to float. function is the name put into error messages.
Value MakeMerge(std::vector<PClip> clips, const char* function) {
  SampleType type = clips.front()->GetVideoInfo().sample_type;
  for (const PClip& c : clips) {
    const VideoInfo& vi = c->GetVideoInfo();
    if (!vi.HasAudio())
      throw Error(std::string(function) + ": every clip needs audio.");
    if (vi.audio_rate != clips.front()->GetVideoInfo().audio_rate) {
      throw Error(std::string(function) +
                  ": Clips must have same sample rate! Use ResampleAudio() or SSRC()!");
    }
    if (vi.sample_type != type)
      type = SampleType::kFloat;
  }
  for (PClip& c : clips)
    c = ConvertAudio(c, type);
  return PClip(std::make_shared<MergeChannels>(std::move(clips)));
}

// clip1 * factor1 + clip2 * factor2, over the first clip's video and length.
class MixAudio : public FloatAudioFilter {
 public:
  // Both clips must have the same channel count and rate, because values are added index by index;
  // the registration of MixAudio checks this.
  MixAudio(PClip first, PClip second, double f1, double f2)
      : FloatAudioFilter(std::move(first)),
        second_(ConvertAudio(second, SampleType::kFloat)),
        f1_(f1),
        f2_(f2) {}
  ~MixAudio() override { ReleaseInput(second_); }

 protected:
  void Process(const float* in, float* out, int64_t start, int64_t samples) override {
    other_.resize(samples * vi_.channels);
    // If the second clip ends first, GetAudio supplies zeros and the first goes on alone, still
    // scaled by f1_.
    second_->GetAudio(other_.data(), start, samples);
    for (int64_t i = 0; i < samples * vi_.channels; ++i) {
      out[i] = static_cast<float>(in[i] * f1_ + other_[i] * f2_);
    }
  }

 private:
  PClip second_;
  double f1_;
  double f2_;
  std::vector<float> other_;
};

class ConvertToMono : public FloatAudioFilter {
 public:
  // channels_ takes the input's channel count before the body sets vi_.channels to 1. Process
  // needs the old count to step through its input.
  explicit ConvertToMono(PClip child)
      : FloatAudioFilter(std::move(child)), channels_(vi_.channels) {
    vi_.channels = 1;
  }

 protected:
  void Process(const float* in, float* out, int64_t, int64_t samples) override {
    for (int64_t i = 0; i < samples; ++i) {
      float sum = 0;
      for (int c = 0; c < channels_; ++c)
        sum += in[i * channels_ + c];
      // The plain mean of the channels: 0.5 and 0.1 give 0.3.
      out[i] = sum / channels_;
    }
  }

 private:
  int channels_;
};

class Amplify : public FloatAudioFilter {
 public:
  Amplify(PClip child, std::vector<double> gains)
      : FloatAudioFilter(std::move(child)), gains_(std::move(gains)) {
    // One gain per channel: the last one given is repeated and extra ones are dropped. Gains 1.0
    // and 0.5 on six channels give 1.0 once and 0.5 five times.
    gains_.resize(vi_.channels, gains_.empty() ? 1.0 : gains_.back());
  }

 protected:
  void Process(const float* in, float* out, int64_t, int64_t samples) override {
    const int ch = vi_.channels;
    for (int64_t i = 0; i < samples; ++i) {
      for (int c = 0; c < ch; ++c)
        out[i * ch + c] = static_cast<float>(in[i * ch + c] * gains_[c]);
    }
  }

 private:
  std::vector<double> gains_;
};

// Integer 32-bit audio is amplified in place, saturating.
class AmplifyInt32 : public FilterClip {
 public:
  // Works in double and keeps the type, where the float path would lose the low bits of 32-bit
  // samples. The gains are spread over the channels as in Amplify.
  AmplifyInt32(PClip child, std::vector<double> gains)
      : FilterClip(std::move(child)), gains_(std::move(gains)) {
    gains_.resize(vi_.channels, gains_.back());
  }

 protected:
  void Audio(void* buffer, int64_t start, int64_t count) override {
    child_->GetAudio(buffer, start, count);
    auto* p = static_cast<int32_t*>(buffer);
    for (int64_t i = 0; i < count * vi_.channels; ++i) {
      // Samples are interleaved, so the index modulo the channel count is the channel.
      double v = p[i] * gains_[i % vi_.channels];
      p[i] = static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
    }
  }

 private:
  std::vector<double> gains_;
};

Value MakeAmplify(const PClip& clip, std::vector<double> gains) {
  const VideoInfo& vi = clip->GetVideoInfo();
  if (!vi.HasAudio())
    return clip;
  if (vi.sample_type == SampleType::kInt32) {
    return PClip(std::make_shared<AmplifyInt32>(clip, std::move(gains)));
  }
  return PClip(std::make_shared<Amplify>(clip, std::move(gains)));
}

// Scans the whole track for its peak the first time audio is asked for.
class Normalize : public FloatAudioFilter {
 public:
  // The constructor reads no audio; the scan waits for the first call to Process.
  Normalize(PClip child, double volume) : FloatAudioFilter(std::move(child)), volume_(volume) {}

 protected:
  void Process(const float* in, float* out, int64_t, int64_t samples) override {
    if (gain_ < 0)
      FindGain();
    for (int64_t i = 0; i < samples * vi_.channels; ++i)
      out[i] = static_cast<float>(in[i] * gain_);
  }

 private:
  void FindGain() {
    // One peak for all channels, so they share a gain and keep their balance. A NaN sample does
    // not change the peak, because std::max keeps its first argument when the comparison fails.
    float peak = 0;
    std::vector<float> values;
    for (int64_t s = 0; s < vi_.num_audio_samples; s += kChunk) {
      ReadFloats(*child_, values, s, std::min(kChunk, vi_.num_audio_samples - s));
      for (float v : values)
        peak = std::max(peak, std::fabs(v));
    }
    // A peak of 0.25 with volume 1.0 gives a gain of 4. A silent track gets 1.0, which avoids a
    // division by zero.
    gain_ = peak > 0 ? volume_ / peak : 1.0;
  }

  double volume_;
  // Negative until FindGain has run; Process tests for this.
  double gain_ = -1;
};

std::vector<double> Floats(const Value& array) {
  std::vector<double> out;
  for (const Value& v : array.AsArray())
    out.push_back(v.AsFloat());
  return out;
}

std::vector<int> Ints(const Value& array) {
  std::vector<int> out;
  for (const Value& v : array.AsArray())
    out.push_back(v.AsInt());
  return out;
}

void AddConversion(FunctionTable& table, const char* name, SampleType type) {
  table.Add(name, "c", [type](const Arguments& a, Environment&) {
    return Value(ConvertAudio(a[0].AsClip(), type));
  });
}

}  // namespace

// Returns the same clip when there is no audio or the type already fits, so callers can use it
// without testing first.
PClip ConvertAudio(const PClip& clip, SampleType type) {
  const VideoInfo& vi = clip->GetVideoInfo();
  if (!vi.HasAudio() || vi.sample_type == type)
    return clip;
  return std::make_shared<ConvertAudioClip>(clip, type);
}

void RegisterAudio(FunctionTable& table) {
  AddConversion(table, "ConvertAudioTo8bit", SampleType::kInt8);
  AddConversion(table, "ConvertAudioTo16bit", SampleType::kInt16);
  AddConversion(table, "ConvertAudioTo24bit", SampleType::kInt24);
  AddConversion(table, "ConvertAudioTo32bit", SampleType::kInt32);
  AddConversion(table, "ConvertAudioToFloat", SampleType::kFloat);
  table.Add("ResampleAudio", "ci[new_rate_denominator]i", [](const Arguments& a, Environment&) {
    return MakeResample(a[0].AsClip(), a[1].AsInt(), a[2].IntOr(1));
  });
  table.Add("DelayAudio", "cf", [](const Arguments& a, Environment&) {
    PClip clip = a[0].AsClip();
    const VideoInfo& vi = clip->GetVideoInfo();
    if (!vi.HasAudio())
      return Value(clip);
    const double samples = a[1].AsFloat() * vi.audio_rate + 0.5;
    // Keeps the cast to int64_t in range. The negated form also throws for NaN.
    if (!(std::fabs(samples) < 1e15))
      throw Error("DelayAudio: the delay is too long.");
    auto delay = static_cast<int64_t>(samples);
    return Value(std::make_shared<DelayAudio>(clip, delay));
  });
  table.Add("ConvertToMono", "c", [](const Arguments& a, Environment&) {
    PClip clip = a[0].AsClip();
    const VideoInfo& vi = clip->GetVideoInfo();
    if (!vi.HasAudio())
      return Value(clip);
    // Already mono, so a type conversion is enough, to the same type ConvertToMono would give.
    if (vi.channels == 1)
      return Value(ConvertAudio(clip, WorkingType(vi.sample_type)));
    return Value(std::make_shared<ConvertToMono>(clip));
  });
  for (const char* name : {"GetChannel", "GetChannels"}) {
    table.Add(name, "ci+", [](const Arguments& a, Environment&) {
      return MakeGetChannels(a[0].AsClip(), Ints(a[1]));
    });
  }
  table.Add("GetLeftChannel", "c",
            [](const Arguments& a, Environment&) { return MakeGetChannels(a[0].AsClip(), {1}); });
  // A mono clip has no channel 2, so this throws where GetLeftChannel would succeed.
  table.Add("GetRightChannel", "c",
            [](const Arguments& a, Environment&) { return MakeGetChannels(a[0].AsClip(), {2}); });
  table.Add("Amplify", "cf+", [](const Arguments& a, Environment&) {
    return MakeAmplify(a[0].AsClip(), Floats(a[1]));
  });
  table.Add("AmplifydB", "cf+", [](const Arguments& a, Environment&) {
    std::vector<double> gains = Floats(a[1]);
    // Decibels to a factor: 20 dB gives 10, 0 dB gives 1 and -20 dB gives 0.1.
    for (double& g : gains)
      g = std::pow(10.0, g / 20.0);
    return MakeAmplify(a[0].AsClip(), std::move(gains));
  });
  table.Add("MergeChannels", "cc+", [](const Arguments& a, Environment&) {
    std::vector<PClip> clips{a[0].AsClip()};
    for (const Value& v : a[1].AsArray())
      clips.push_back(v.AsClip());
    return MakeMerge(std::move(clips), "MergeChannels");
  });
  table.Add("MonoToStereo", "cc", [](const Arguments& a, Environment&) {
    for (int i : {0, 1}) {
      if (a[i].AsClip()->GetVideoInfo().channels != 1)
        throw Error("MonoToStereo: Only mono sources allowed.");
    }
    return MakeMerge({a[0].AsClip(), a[1].AsClip()}, "MonoToStereo");
  });
  table.Add("MixAudio", "cc[clip1_factor]f[clip2_factor]f", [](const Arguments& a, Environment&) {
    PClip first = a[0].AsClip();
    PClip second = a[1].AsClip();
    const VideoInfo& v1 = first->GetVideoInfo();
    const VideoInfo& v2 = second->GetVideoInfo();
    if (!v1.HasAudio() || !v2.HasAudio())
      throw Error("MixAudio: both clips need audio.");
    if (v1.channels != v2.channels)
      throw Error("MixAudio: Clips must have same number of channels!");
    if (v1.audio_rate != v2.audio_rate)
      throw Error("MixAudio: Clips must have same sample rate! Use ResampleAudio() or SSRC()!");
    // The second factor defaults to what is left of 1: 0.7 for the first clip gives 0.3 for the
    // second, and with neither given both are 0.5.
    const double f1 = a[2].FloatOr(0.5);
    return Value(std::make_shared<MixAudio>(first, second, f1, a[3].FloatOr(1.0 - f1)));
  });
  table.Add("Normalize", "c[volume]f[show]b", [](const Arguments& a, Environment&) {
    PClip clip = a[0].AsClip();
    if (!clip->GetVideoInfo().HasAudio())
      return Value(clip);
    return Value(std::make_shared<Normalize>(clip, a[1].FloatOr(1.0)));
  });
}

}  // namespace avs
