// Audio generators and rate changes: Tone and SSRC.
#include <strings.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/audio_convert.h"
#include "platform/avisynth/filters/registration.h"

namespace avs {

namespace {

enum class Wave { kSine, kSquare, kTriangle, kSawtooth, kNoise, kSilence };

Wave ParseWave(const std::string& name) {
  static const struct {
    const char* name;
    Wave wave;
  } kWaves[] = {{"Sine", Wave::kSine},         {"Square", Wave::kSquare},
                {"Triangle", Wave::kTriangle}, {"Sawtooth", Wave::kSawtooth},
                {"Noise", Wave::kNoise},       {"Silence", Wave::kSilence}};
  for (const auto& w : kWaves) {
    // Names match in any case, so "sine" and "SINE" both work. A name outside the table is an
    // error, not a silent default.
    if (strcasecmp(name.c_str(), w.name) == 0)
      return w.wave;
  }
  throw Error("Tone: Type was not recognized!");
}

// An audio-only clip of float samples, every channel the same.
class Tone : public Clip {
 public:
  Tone(int64_t samples, double frequency, int rate, int channels, Wave wave, double level)
      : frequency_(frequency), wave_(wave), level_(level) {
    vi_.audio_rate = rate;
    vi_.channels = channels;
    vi_.sample_type = SampleType::kFloat;
    vi_.num_audio_samples = samples;
  }
  const VideoInfo& GetVideoInfo() const override { return vi_; }

 protected:
  PVideoFrame Frame(int) override { throw Error("Tone: the clip has no video"); }
  void Audio(void* buffer, int64_t start, int64_t count) override {
    auto* out = static_cast<float*>(buffer);
    for (int64_t i = 0; i < count; ++i) {
      // The value depends on the absolute sample index and on no earlier call, so overlapping or
      // backward reads give identical samples. It is written once per channel, as the channels are
      // interleaved.
      const float v = static_cast<float>(Sample(start + i));
      for (int c = 0; c < vi_.channels; ++c)
        *out++ = v;
    }
  }

 private:
  double Sample(int64_t k) {
    // The phase in periods, kept exact for long clips by reducing the sample index first.
    const double period = vi_.audio_rate / frequency_;
    // At 48000 Hz and 1000 Hz the period is 48 samples, so sample 60 leaves a remainder of 12 and
    // has phase 0.25. The period need not be whole: 440 Hz gives about 109.09.
    const double phase = std::fmod(static_cast<double>(k), period) / period;
    switch (wave_) {
      case Wave::kSine:
        return level_ * std::sin(2 * M_PI * phase);
      case Wave::kSquare:
        return phase < 0.5 ? level_ : -level_;
      case Wave::kTriangle:
        // Three straight lines: up from 0 to 1 at phase 0.25, down through 0 at 0.5 to -1 at 0.75,
        // and back up to 0.
        return level_ * (phase < 0.25 ? 4 * phase : phase < 0.75 ? 2 - 4 * phase : 4 * phase - 4);
      case Wave::kSawtooth:
        // Starts at 0 like the sine, rises towards 1 at half a period, jumps to -1 and climbs
        // back: phase 0.25 gives 0.5 and phase 0.75 gives -0.5.
        return level_ * (phase < 0.5 ? 2 * phase : 2 * phase - 2);
      case Wave::kNoise:
        // Stretches [0, 1) to [-1, 1) before the level is applied.
        return level_ * (2 * Noise(k) - 1);
      case Wave::kSilence:
        return 0;
    }
    return 0;
  }

  // Uniform in [0, 1), a function of the sample index so that any read order gives the same noise.
  static double Noise(int64_t k) {
    // The mixing is done in unsigned arithmetic, where overflow wraps by definition. A signed type
    // would make these multiplications undefined.
    uint64_t z = static_cast<uint64_t>(k) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    // Dropping 11 bits leaves 53, as many as a double holds exactly. Dividing by 2^53 then keeps
    // the result below 1.
    return static_cast<double>((z ^ (z >> 31)) >> 11) / 9007199254740992.0;
  }

  VideoInfo vi_;
  double frequency_;
  Wave wave_;
  double level_;
};

Value MakeTone(const Arguments& a) {
  const double length = a[0].FloatOr(10.0), frequency = a[1].FloatOr(440);
  const int rate = a[2].IntOr(48000), channels = a[3].IntOr(2);
  // The negated comparison also refuses NaN, and the limit keeps the product well inside what
  // llround can return. A negative rate passes here and is caught by the next check.
  if (length < 0 || !(length * rate < 1e12))
    throw Error("Tone: length must be from 0 to a few years");
  if (rate <= 0 || channels <= 0 || channels > 64)
    throw Error("Tone: samplerate must be positive and channels 1 to 64");
  // Sample divides by the frequency, so 0 must not get through. Written this way, the test refuses
  // NaN as well.
  if (!(frequency > 0))
    throw Error("Tone: frequency must be positive");
  const auto samples = static_cast<int64_t>(std::llround(length * rate));
  return PClip(std::make_shared<Tone>(samples, frequency, rate, channels,
                                      ParseWave(a[4].StringOr("Sine")), a[5].FloatOr(1.0)));
}

// Euclid's algorithm: 44100 and 48000 lead to 300.
int64_t GcdOf(int64_t a, int64_t b) {
  return b == 0 ? a : GcdOf(b, a % b);
}

Value MakeSsrc(const PClip& clip, int rate, Environment& env) {
  const VideoInfo& vi = clip->GetVideoInfo();
  if (rate <= 0)
    throw Error("SSRC: the sample rate must be greater than 0");
  // Nothing to convert, so the clip is returned as it is, in its own sample type and not as float.
  if (!vi.HasAudio() || rate == vi.audio_rate)
    return clip;
  const int64_t g = GcdOf(vi.audio_rate, rate);
  // The lower rate in the reduced ratio must be 1 or a multiple of 2 or 3. For 44100 to 48000 it
  // is 44100 / 300 = 147, a multiple of 3, and passes; for 8000 to 5000 it is 5 and is refused.
  const int64_t f = std::min<int64_t>(vi.audio_rate, rate) / g;
  if (f != 1 && f % 2 != 0 && f % 3 != 0)
    throw Error("SSRC: could not resample between the two samplerates.");
  PClip resampled = env.Invoke("ResampleAudio", {Value(clip), Value(rate)}).AsClip();
  return ConvertAudio(resampled, SampleType::kFloat);
}

}  // namespace

void RegisterSound(FunctionTable& table) {
  table.Add("Tone", "[length]f[frequency]f[samplerate]i[channels]i[type]s[level]f",
            [](const Arguments& a, Environment&) { return MakeTone(a); });
  table.Add("SSRC", "ci[fast]b", [](const Arguments& a, Environment& env) {
    return MakeSsrc(a[0].AsClip(), a[1].AsInt(), env);
  });
}

}  // namespace avs
