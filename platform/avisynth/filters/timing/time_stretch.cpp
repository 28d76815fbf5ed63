// TimeStretch: tempo by waveform-similarity overlap-add (WSOLA), pitch and rate by resampling.
// Each block of output is made on its own, starting in step with the input, so that any range of
// audio can be read in any order; the seams are no worse than the joins inside a block.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/audio_convert.h"
#include "platform/avisynth/filters/filter_clip.h"
#include "platform/avisynth/filters/registration.h"

namespace avs {

namespace {

struct StretchSettings {
  double stretch;  // output length / input length
  int frame;       // samples per analysis frame (even)
  int seek;        // samples searched either side of the nominal position
};

class Wsola : public FilterClip {
 public:
  Wsola(PClip float_audio, StretchSettings s) : FilterClip(std::move(float_audio)), s_(s) {
    vi_.num_audio_samples =
        static_cast<int64_t>(std::llround(child_->GetVideoInfo().num_audio_samples * s.stretch));
    hop_ = s_.frame / 2;
    window_.resize(s_.frame);
    for (int i = 0; i < s_.frame; ++i)
      window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / s_.frame));
  }

 protected:
  void Audio(void* buffer, int64_t start, int64_t count) override {
    auto* out = static_cast<float*>(buffer);
    const int channels = vi_.channels;
    while (count > 0) {
      const int64_t block = start / kBlock;
      if (block != block_index_)
        MakeBlock(block);
      const int64_t offset = start - block * kBlock;
      const int64_t take = std::min(count, kBlock - offset);
      std::memcpy(out, block_.data() + offset * channels, sizeof(float) * take * channels);
      out += take * channels;
      start += take;
      count -= take;
    }
  }

 private:
  static constexpr int64_t kBlock = 1 << 16;

  // Input samples [first, first + n) of every channel, and their mono mix.
  void Read(int64_t first, int64_t n, std::vector<float>* samples, std::vector<float>* mono) {
    const int channels = vi_.channels;
    samples->resize(static_cast<size_t>(n) * channels);
    child_->GetAudio(samples->data(), first, n);
    mono->assign(n, 0.0f);
    for (int64_t i = 0; i < n; ++i)
      for (int c = 0; c < channels; ++c)
        (*mono)[i] += (*samples)[i * channels + c];
  }

  void MakeBlock(int64_t block) {
    const int channels = vi_.channels;
    const int64_t out_first = block * kBlock;
    // Frames k put window-weighted input at output k * hop; the frames that touch this block.
    const int64_t k0 = out_first / hop_ - 1;  // -1 fades the first frame in from silence
    const int64_t k1 = (out_first + kBlock) / hop_ + 1;
    const int64_t in_first = static_cast<int64_t>(k0 * hop_ / s_.stretch) - s_.seek;
    const int64_t in_count =
        static_cast<int64_t>((k1 - k0 + 2) * hop_ / s_.stretch) + 2 * s_.seek + s_.frame;
    std::vector<float> in, mono;
    Read(in_first, in_count, &in, &mono);
    std::vector<float> acc(static_cast<size_t>((k1 - k0 + 2) * hop_ + s_.frame) * channels, 0);
    int64_t previous = -1;  // input position (relative to in_first) of the frame before
    for (int64_t k = k0; k <= k1; ++k) {
      const int64_t nominal = static_cast<int64_t>(k * hop_ / s_.stretch) - in_first;
      int64_t best = nominal;
      if (previous >= 0) {
        // The continuation of the previous frame is the shape this frame's start should have.
        const int64_t natural = previous + hop_;
        double best_score = -1e300;
        for (int64_t d = -s_.seek; d <= s_.seek; d += 2) {
          const int64_t p = nominal + d;
          if (p < 0 || p + hop_ > int64_t(mono.size()) || natural + hop_ > int64_t(mono.size()))
            continue;
          double score = 0;
          for (int i = 0; i < hop_; i += 2)
            score += double(mono[p + i]) * mono[natural + i];
          if (score > best_score) {
            best_score = score;
            best = p;
          }
        }
      }
      best = std::clamp<int64_t>(best, 0, int64_t(mono.size()) - s_.frame);
      previous = best;
      const int64_t at = (k - k0) * hop_;
      for (int i = 0; i < s_.frame; ++i)
        for (int c = 0; c < channels; ++c)
          acc[(at + i) * channels + c] += window_[i] * in[(best + i) * channels + c];
    }
    block_.assign(static_cast<size_t>(kBlock) * channels, 0.0f);
    const int64_t skip = out_first - k0 * hop_;
    for (int64_t i = 0; i < kBlock; ++i)
      for (int c = 0; c < channels; ++c)
        block_[i * channels + c] = acc[(skip + i) * channels + c];
    block_index_ = block;
  }

  StretchSettings s_;
  int hop_ = 0;
  std::vector<float> window_;
  std::vector<float> block_;
  int64_t block_index_ = -1;
};

Value MakeTimeStretch(const Arguments& a, Environment& env) {
  const PClip& clip = a[0].AsClip();
  const VideoInfo& vi = clip->GetVideoInfo();
  const double tempo = a[1].FloatOr(100), rate = a[2].FloatOr(100), pitch = a[3].FloatOr(100);
  if (!(tempo > 0) || !(rate > 0) || !(pitch > 0) || tempo > 10000 || rate > 10000 || pitch > 10000)
    throw Error("TimeStretch: tempo, rate and pitch must be greater than 0 (and at most 10000)");
  const int sequence = a[4].IntOr(82), seekwindow = a[5].IntOr(28);
  if (sequence <= 0 || seekwindow < 0 || sequence > 1000 || seekwindow > 1000)
    throw Error("TimeStretch: sequence and seekwindow must be from 1 (0) to 1000 ms");
  if (!vi.HasAudio())
    return clip;
  PClip audio = ConvertAudio(clip, SampleType::kFloat);
  const int r = vi.audio_rate;
  // Tempo and pitch both stretch here; pitch and rate then resample back to the wanted length.
  const double stretch = (100 / tempo) * (pitch / 100);
  if (std::abs(stretch - 1) > 1e-9) {
    StretchSettings s{stretch, std::max(2, sequence * r / 1000 / 2 * 2), seekwindow * r / 2000};
    audio = std::make_shared<Wsola>(audio, s);
  }
  const double squeeze = (100 / pitch) * (100 / rate);  // length factor of the resampling
  if (std::abs(squeeze - 1) > 1e-9) {
    const double assumed = r / squeeze;
    if (!(assumed >= 1 && assumed < 2147483647.0))
      throw Error("TimeStretch: the pitch and rate give an impossible sample rate");
    audio =
        env.Invoke("AssumeSampleRate", {Value(audio), Value(int(std::lround(assumed)))}).AsClip();
    audio = env.Invoke("ResampleAudio", {Value(audio), Value(r)}).AsClip();
    audio = ConvertAudio(audio, SampleType::kFloat);
  }
  return audio;
}

}  // namespace

void RegisterTimeStretch(FunctionTable& table) {
  table.Add("TimeStretch",
            "c[tempo]f[rate]f[pitch]f[sequence]i[seekwindow]i[overlap]i[quickseek]b[aa]i",
            MakeTimeStretch);
}

}  // namespace avs
