// The audio filters on known samples: type conversions, DelayAudio, ResampleAudio, channel
// selection, mixing and gain, and the crossfade of Dissolve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/avisynth/clip.h"
#include "platform/avisynth/error.h"
#include "platform/avisynth/interpreter.h"

namespace avs_filters_test {
namespace {

using avs::SampleType;

// An audio-only clip over samples held in memory.
class SamplesClip : public avs::Clip {
 public:
  SamplesClip(int rate, int channels, SampleType type, std::vector<uint8_t> data)
      : data_(std::move(data)) {
    // The rate, channel count and type must be in place before the sample count is derived,
    // because BytesPerAudioSample depends on the format.
    vi_.audio_rate = rate;
    vi_.channels = channels;
    vi_.sample_type = type;
    // One sample here covers every channel: nine int16_t values in three channels are 18 bytes at
    // 6 bytes per sample, so the clip is 3 samples long.
    vi_.num_audio_samples = static_cast<int64_t>(data_.size()) / vi_.BytesPerAudioSample();
  }
  const avs::VideoInfo& GetVideoInfo() const override { return vi_; }

 protected:
  avs::PVideoFrame Frame(int) override { return nullptr; }
  // Copies straight from memory without a range check, so start and start + count must lie within
  // the clip's samples.
  void Audio(void* buffer, int64_t start, int64_t count) override {
    const int bytes = vi_.BytesPerAudioSample();
    std::memcpy(buffer, data_.data() + start * bytes, count * bytes);
  }

 private:
  avs::VideoInfo vi_;
  std::vector<uint8_t> data_;
};

// Values are interleaved by channel, and T must be the in-memory form of `type`, since the bytes
// are copied unconverted.
template <class T>
avs::PClip Samples(int rate, int channels, SampleType type, const std::vector<T>& values) {
  std::vector<uint8_t> bytes(values.size() * sizeof(T));
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return std::make_shared<SamplesClip>(rate, channels, type, std::move(bytes));
}

// The count is per channel, so the buffer holds count * channels values. T must match the clip's
// sample type, because GetAudio writes raw samples into it.
template <class T>
std::vector<T> Read(avs::Clip& clip, int64_t start, int64_t count) {
  std::vector<T> out(count * clip.GetVideoInfo().channels);
  clip.GetAudio(out.data(), start, count);
  return out;
}

class AudioFilters : public ::testing::Test {
 protected:
  // Passes positional arguments only; tests that need named ones call interpreter_.Invoke
  // themselves.
  avs::PClip Call(const std::string& name, const avs::ValueArray& args) {
    return interpreter_.Invoke(name, args).AsClip();
  }
  avs::Interpreter interpreter_{avs::DefaultFunctionTable()};
};

TEST_F(AudioFilters, ConversionsScaleSaturateAndTruncate) {
  // Full scale is 32768: 0.5 becomes 16384, while 1.0 would be 32768 and saturates to 32767. The
  // last two values tell truncation from rounding, as 2e-5 * 32768 is about 0.66 and must give 0.
  avs::PClip floats = Samples<float>(8000, 1, SampleType::kFloat,
                                     {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 1.5f, -1.5f, 2e-5f, -2e-5f});
  avs::PClip s16 = Call("ConvertAudioTo16bit", {floats});
  EXPECT_EQ(s16->GetVideoInfo().sample_type, SampleType::kInt16);
  EXPECT_EQ(Read<int16_t>(*s16, 0, 9),
            (std::vector<int16_t>{0, 16384, -16384, 32767, -32768, 32767, -32768, 0, 0}));
  avs::PClip back = Call("ConvertAudioToFloat", {s16});
  // Exact comparison works because 16384 / 32768 is a power of two and has an exact float form.
  EXPECT_EQ(Read<float>(*back, 0, 3), (std::vector<float>{0.0f, 0.5f, -0.5f}));
  avs::PClip s32 = Call("ConvertAudioTo32bit", {s16});
  // The negative value is multiplied rather than shifted, since left-shifting a negative int is
  // undefined before C++20.
  EXPECT_EQ(Read<int32_t>(*s32, 1, 2), (std::vector<int32_t>{16384 << 16, -16384 * 65536}));
  avs::PClip u8 = Call("ConvertAudioTo8bit", {s16});
  // 8-bit audio is unsigned with silence at 128: 16384 / 256 + 128 = 192, and -32768 lands on 0.
  EXPECT_EQ(Read<uint8_t>(*u8, 0, 5), (std::vector<uint8_t>{128, 192, 64, 255, 0}));
  avs::PClip s24 = Call("ConvertAudioTo24bit", {s16});
  // A 24-bit sample is three packed bytes with no matching C++ type, so Read cannot be used. 16384
  // is 0x4000, widened to 0x400000 and stored lowest byte first.
  std::vector<uint8_t> packed(3);
  s24->GetAudio(packed.data(), 1, 1);
  EXPECT_EQ(packed, (std::vector<uint8_t>{0x00, 0x00, 0x40}));
  // Converting to the type a clip already has must hand back the very same clip, not an equal
  // copy.
  EXPECT_EQ(Call("ConvertAudioTo16bit", {s16}), s16);
}

TEST_F(AudioFilters, DelayAudioShiftsAndFillsWithSilence) {
  // Values start at 1 so that the ramp's first sample cannot be mistaken for silence.
  std::vector<int16_t> ramp(100);
  for (int i = 0; i < 100; ++i)
    ramp[i] = static_cast<int16_t>(i + 1);
  avs::PClip clip = Samples<int16_t>(1000, 1, SampleType::kInt16, ramp);
  // 0.0104 s at 1000 Hz is 10.4 samples, which becomes 10: samples 0 to 9 are silent and the
  // ramp's 1 sits at index 10.
  avs::PClip later = Call("DelayAudio", {clip, 0.0104});
  EXPECT_EQ(later->GetVideoInfo().num_audio_samples, 110);
  std::vector<int16_t> got = Read<int16_t>(*later, 8, 4);
  EXPECT_EQ(got, (std::vector<int16_t>{0, 0, 1, 2}));
  // -10.5 samples becomes -10, so ten samples are dropped and the clip opens with the value 11.
  avs::PClip earlier = Call("DelayAudio", {clip, -0.0105});
  EXPECT_EQ(earlier->GetVideoInfo().num_audio_samples, 90);
  EXPECT_EQ(Read<int16_t>(*earlier, 0, 2), (std::vector<int16_t>{11, 12}));
  // The clip has 90 samples, so indexes 90 and 91 lie past its end and must read as zero.
  EXPECT_EQ(Read<int16_t>(*earlier, 88, 4), (std::vector<int16_t>{99, 100, 0, 0}));
}

TEST_F(AudioFilters, ResampleKeepsTheToneAndTheDuration) {
  const int in_rate = 48000;
  const double freq = 1000;
  // Half a second, or 24000 samples, which is the length the expected counts below scale from.
  std::vector<float> sine(in_rate / 2);
  for (size_t k = 0; k < sine.size(); ++k) {
    sine[k] = static_cast<float>(0.8 * std::sin(2 * M_PI * freq * k / in_rate));
  }
  avs::PClip clip = Samples<float>(in_rate, 1, SampleType::kFloat, sine);
  for (int out_rate : {44100, 22050, 96000, 32000}) {
    avs::PClip out = Call("ResampleAudio", {clip, out_rate});
    const avs::VideoInfo& vi = out->GetVideoInfo();
    EXPECT_EQ(vi.audio_rate, out_rate);
    EXPECT_EQ(vi.num_audio_samples, std::llround(24000.0 * out_rate / in_rate));
    EXPECT_EQ(vi.sample_type, SampleType::kFloat);
    std::vector<float> got = Read<float>(*out, 0, vi.num_audio_samples);
    double worst = 0;
    // The first and last 200 samples are left out, because resampling there depends on input
    // beyond the clip's ends, where the tone stops.
    for (int64_t k = 200; k < vi.num_audio_samples - 200; ++k) {
      // The ideal is taken at time k / out_rate, so a resampler that shifted the tone in time
      // would fail as surely as one that distorted it.
      double ideal = 0.8 * std::sin(2 * M_PI * freq * k / out_rate);
      worst = std::max(worst, std::fabs(got[k] - ideal));
    }
    EXPECT_LT(worst, 2e-3) << out_rate;
  }
  // 16-bit stays 16-bit; 8-bit becomes float; the same rate changes nothing but the type.
  avs::PClip s16 = Call("ConvertAudioTo16bit", {clip});
  EXPECT_EQ(Call("ResampleAudio", {s16, 44100})->GetVideoInfo().sample_type, SampleType::kInt16);
  avs::PClip u8 = Call("ConvertAudioTo8bit", {clip});
  EXPECT_EQ(Call("ResampleAudio", {u8, 44100})->GetVideoInfo().sample_type, SampleType::kFloat);
  avs::PClip same = Call("ResampleAudio", {s16, in_rate});
  EXPECT_EQ(Read<int16_t>(*same, 0, 500), Read<int16_t>(*s16, 0, 500));
  // A fractional rate: 44100 * 1001 / 1000 gives 44144 Hz and the sample count of that ratio.
  avs::PClip fractional = Call("ResampleAudio", {clip, 44100 * 1001, 1000});
  EXPECT_EQ(fractional->GetVideoInfo().audio_rate, 44144);
  // 24000 * 44144.1 / 48000 is 22072.05, which rounds to 22072.
  EXPECT_EQ(fractional->GetVideoInfo().num_audio_samples, std::llround(24000 * 44144.1 / 48000));
}

TEST_F(AudioFilters, ChannelsMixAndGain) {
  // Despite the variable's name this has three channels, so the nine values make three samples.
  avs::PClip stereo = Samples<int16_t>(8000, 3, SampleType::kInt16,
                                       {100, -200, 300, 20000, 20000, 20000, -7, 8, 9});
  // Channels are numbered from 1 and come out in the order requested, so 3 then 1 gives 300, 100.
  EXPECT_EQ(Read<int16_t>(*Call("GetChannel", {stereo, 3, 1}), 0, 2),
            (std::vector<int16_t>{300, 100, 20000, 20000}));
  EXPECT_EQ(Read<int16_t>(*Call("GetLeftChannel", {stereo}), 2, 1), (std::vector<int16_t>{-7}));
  avs::PClip mono = Call("ConvertToMono", {stereo});
  EXPECT_EQ(mono->GetVideoInfo().channels, 1);
  // The mean is rounded to nearest: (100 - 200 + 300) / 3 = 66.7 gives 67, and (-7 + 8 + 9) / 3 =
  // 3.3 gives 3.
  EXPECT_EQ(Read<int16_t>(*mono, 0, 3), (std::vector<int16_t>{67, 20000, 3}));
  // The last gain repeats for the remaining channels; 16-bit results saturate.
  avs::PClip loud = Call("Amplify", {stereo, 2.0, -1.0});
  EXPECT_EQ(Read<int16_t>(*loud, 0, 2),
            (std::vector<int16_t>{200, 200, -300, 32767, -20000, -20000}));
  // Such products are far outside any integer type, so they have to be clamped before the
  // conversion; converting an out-of-range float is undefined.
  avs::PClip huge = Call("Amplify", {stereo, 1e30, -1e30});
  EXPECT_EQ(Read<int16_t>(*huge, 2, 1), (std::vector<int16_t>{-32768, -32768, -32768}));
  // 6.0206 dB is 20 * log10(2), a factor of 2.
  avs::PClip db = Call("AmplifydB", {stereo, 6.0206});
  EXPECT_EQ(Read<int16_t>(*db, 0, 1), (std::vector<int16_t>{200, -400, 600}));
  // The peak of 20000 is raised to full scale, a gain of 1.6384: 100 becomes 164, and the peak
  // itself reaches 32768 and saturates to 32767.
  avs::PClip normal = Call("Normalize", {stereo});
  EXPECT_EQ(Read<int16_t>(*normal, 1, 1), (std::vector<int16_t>{32768 - 1, 32767, 32767}));
  EXPECT_EQ(Read<int16_t>(*normal, 0, 1)[0], std::lround(100 * 32768.0 / 20000));
}

TEST_F(AudioFilters, MergeAndMix) {
  avs::PClip left = Samples<int16_t>(8000, 1, SampleType::kInt16, {1, 2, 3});
  avs::PClip right = Samples<int16_t>(8000, 1, SampleType::kInt16, {-1, -2, -3, -4});
  avs::PClip stereo = Call("MonoToStereo", {left, right});
  // The inputs have 3 and 4 samples; the result stops with the shorter one.
  EXPECT_EQ(stereo->GetVideoInfo().num_audio_samples, 3);
  EXPECT_EQ(Read<int16_t>(*stereo, 0, 3), (std::vector<int16_t>{1, -1, 2, -2, 3, -3}));
  avs::PClip three = Call("MergeChannels", {stereo, left});
  EXPECT_EQ(Read<int16_t>(*three, 1, 1), (std::vector<int16_t>{2, -2, 2}));
  // Different sample types meet as float.
  avs::PClip floats = Call("MergeChannels", {left, Call("ConvertAudioToFloat", {right})});
  EXPECT_EQ(floats->GetVideoInfo().sample_type, SampleType::kFloat);
  EXPECT_EQ(Read<float>(*floats, 0, 1), (std::vector<float>{1 / 32768.0f, -1 / 32768.0f}));
  avs::PClip mixed =
      interpreter_.Invoke("MixAudio", {left, right}, {{"clip1_factor", 1.0}, {"clip2_factor", 2.0}})
          .AsClip();
  // Each result is left + 2 * right, for example 3 + 2 * -3 = -3.
  EXPECT_EQ(Read<int16_t>(*mixed, 0, 3), (std::vector<int16_t>{-1, -2, -3}));
  // The three failures are a two-channel input where mono is required, differing channel counts,
  // and differing sample rates.
  EXPECT_THROW(Call("MonoToStereo", {stereo, left}), avs::Error);
  EXPECT_THROW(Call("MixAudio", {stereo, left}), avs::Error);
  EXPECT_THROW(Call("MergeChannels", {left, Samples<int16_t>(4000, 1, SampleType::kInt16, {1})}),
               avs::Error);
}

TEST_F(AudioFilters, DissolveCrossfadesFromTheOverlap) {
  // 4 frames at 10 fps with 100 Hz audio: 10 samples per frame.
  avs::PClip ones = Samples<int16_t>(100, 1, SampleType::kInt16, std::vector<int16_t>(40, 1000));
  avs::PClip twos = Samples<int16_t>(100, 1, SampleType::kInt16, std::vector<int16_t>(40, 3000));
  // These clips have no video, so the fps argument is what turns the one-frame overlap into
  // samples.
  avs::PClip mixed = interpreter_.Invoke("Dissolve", {ones, twos, 1}, {{"fps", 10.0}}).AsClip();
  // b's audio starts at S(Na - n) = 30, fading in over S(Na) - S(Na - n) = 10 samples.
  EXPECT_EQ(mixed->GetVideoInfo().num_audio_samples, 30 + 40);
  // The mix climbs by (3000 - 1000) / 10 = 200 per sample. Sample 30 still has the second clip at
  // weight 0, and sample 40 is the first at full weight.
  std::vector<int16_t> got = Read<int16_t>(*mixed, 28, 14);
  EXPECT_EQ(got, (std::vector<int16_t>{1000, 1000, 1000, 1200, 1400, 1600, 1800, 2000, 2200, 2400,
                                       2600, 2800, 3000, 3000}));
}

}  // namespace
}  // namespace avs_filters_test
