// Dissolve and the fades built on it: FadeIn, FadeOut, FadeIO and their "0" and "2" variants.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/audio_convert.h"
#include "platform/avisynth/filters/registration.h"
#include "platform/avisynth/filters/splice.h"
#include "platform/avisynth/video_frame.h"

namespace avs {

namespace {

// The first clip's last `overlap` frames blend into the second clip's first ones; the audio
// crossfades over the same span. `rate` gives the audio boundaries when there is no video.
class Dissolve : public Clip {
 public:
  // `timing` comes from TimingOf(a), so the fade has a frame position even without video. Clips of
  // 100 and 50 frames with an overlap of 10 give 140 frames.
  Dissolve(PClip a, PClip b, int overlap, VideoInfo timing)
      : a_(std::move(a)), b_(std::move(b)), overlap_(overlap) {
    const VideoInfo& va = a_->GetVideoInfo();
    const VideoInfo& vb = b_->GetVideoInfo();
    vi_ = va;
    na_ = timing.num_frames;
    vi_.num_frames =
        va.HasVideo()
            ? CheckedFrameCount(int64_t{va.num_frames} + vb.num_frames - overlap, "Dissolve")
            : 0;
    fade_start_ = timing.AudioSamplesFromFrames(na_ - overlap);
    fade_end_ = timing.AudioSamplesFromFrames(na_);
    // b's audio begins at fade_start_ and plays to its end; a's samples from fade_end_ on get
    // weight 0 in Audio.
    if (vi_.HasAudio())
      vi_.num_audio_samples = fade_start_ + vb.num_audio_samples;
  }
  ~Dissolve() override {
    ReleaseInput(a_);
    ReleaseInput(b_);
  }
  Dissolve(const Dissolve&) = delete;
  Dissolve& operator=(const Dissolve&) = delete;
  const VideoInfo& GetVideoInfo() const override { return vi_; }

 protected:
  // With 100 frames in a and an overlap of 10, frames 0 to 89 are a's, 90 to 99 mix a's last ten
  // with b's first ten, and frame 100 is b's frame 10. With an overlap of 0 the first two tests
  // cover every n and nothing is mixed.
  PVideoFrame Frame(int n) override {
    if (n < na_ - overlap_)
      return a_->GetFrame(n);
    if (n >= na_)
      return b_->GetFrame(n - na_ + overlap_);
    PVideoFrame fa = a_->GetFrame(n);
    PVideoFrame fb = b_->GetFrame(n - na_ + overlap_);
    // j runs from 1 to overlap_ over a divisor one larger, so no mixed frame is purely one clip's:
    // with an overlap of 10, b's share goes from 1/11 to 10/11. Adding whole / 2 rounds to
    // nearest.
    const int j = n - na_ + overlap_ + 1;
    const int whole = overlap_ + 1;
    auto out = VideoFrame::Create(vi_);
    for (int p = 0; p < out->PlaneCount(); ++p) {
      for (int y = 0; y < out->PlaneHeight(p); ++y) {
        const uint8_t* ra = fa->Data(p) + static_cast<size_t>(y) * fa->Pitch(p);
        const uint8_t* rb = fb->Data(p) + static_cast<size_t>(y) * fb->Pitch(p);
        uint8_t* d = out->Data(p) + static_cast<size_t>(y) * out->Pitch(p);
        for (int x = 0; x < out->RowSize(p); ++x) {
          d[x] = static_cast<uint8_t>((ra[x] * (whole - j) + rb[x] * j + whole / 2) / whole);
        }
      }
    }
    return out;
  }

  // Weights depend on the absolute sample position, so splitting a request differently does not
  // change the result. Samples are read as float or int16 only, which is why MakeDissolve converts
  // other types first.
  void Audio(void* buffer, int64_t start, int64_t count) override {
    const int ch = vi_.channels;
    const bool is_float = vi_.sample_type == SampleType::kFloat;
    const int bytes = vi_.BytesPerAudioSample();
    auto* out = static_cast<uint8_t*>(buffer);
    std::vector<uint8_t> ba(count * bytes);
    std::vector<uint8_t> bb(count * bytes);
    a_->GetAudio(ba.data(), start, count);
    b_->GetAudio(bb.data(), start - fade_start_, count);
    const double span = std::max<int64_t>(fade_end_ - fade_start_, 1);
    for (int64_t i = 0; i < count; ++i) {
      int64_t s = start + i;
      // When both ends of the fade coincide, the first two cases take every sample and the
      // division is not reached.
      double w = s < fade_start_ ? 0.0 : s >= fade_end_ ? 1.0 : (s - fade_start_) / span;
      for (int c = 0; c < ch; ++c) {
        int64_t k = i * ch + c;
        if (is_float) {
          auto* fa = reinterpret_cast<float*>(ba.data());
          auto* fb = reinterpret_cast<float*>(bb.data());
          reinterpret_cast<float*>(out)[k] = static_cast<float>(fa[k] * (1 - w) + fb[k] * w);
        } else {
          auto* sa = reinterpret_cast<int16_t*>(ba.data());
          auto* sb = reinterpret_cast<int16_t*>(bb.data());
          reinterpret_cast<int16_t*>(out)[k] =
              static_cast<int16_t>(std::lround(sa[k] * (1 - w) + sb[k] * w));
        }
      }
    }
  }

 private:
  PClip a_;
  PClip b_;
  int overlap_;
  VideoInfo vi_;
  int na_ = 0;
  int64_t fade_start_ = 0;
  int64_t fade_end_ = 0;
};

// The audio rate and frame count that place a clip's frames on its audio timeline; a clip without
// video counts in frames of `fps`.
VideoInfo TimingOf(const VideoInfo& vi, double fps) {
  VideoInfo t = vi;
  if (!vi.HasVideo()) {
    // The rate is kept in thousandths: 23.976 becomes 23976 / 1000. A partial last frame counts as
    // one, so 5000 samples at 2000 per frame make 3 frames.
    t.SetFps(static_cast<uint64_t>(std::llround(fps * 1000)), 1000);
    t.num_frames = static_cast<int>(t.FramesFromAudioSamples(vi.num_audio_samples));
    if (t.AudioSamplesFromFrames(t.num_frames) < vi.num_audio_samples)
      ++t.num_frames;
  }
  return t;
}

PClip MakeDissolve(PClip a, PClip b, int overlap, double fps) {
  if (overlap < 0)
    throw Error("Dissolve: overlap must be >= 0.");
  const VideoInfo& va = a->GetVideoInfo();
  if (va.HasAudio()) {
    a = ConvertAudio(
        a, va.sample_type == SampleType::kInt16 ? SampleType::kInt16 : SampleType::kFloat);
    // a is the converted clip by now, so its type is asked again; va refers to the clip before
    // conversion.
    b = ConvertAudio(b, a->GetVideoInfo().sample_type);
  }
  // Splice checks every property that has to match; its result is not needed.
  Splice(a, b, false);
  VideoInfo timing = TimingOf(a->GetVideoInfo(), fps);
  // An overlap longer than either picture is shortened instead of refused, which keeps Frame's
  // indexes into both clips from going negative.
  overlap = std::min(overlap, timing.num_frames);
  if (b->GetVideoInfo().HasVideo())
    overlap = std::min(overlap, b->GetVideoInfo().num_frames);
  return std::make_shared<Dissolve>(a, b, overlap, timing);
}

enum class Fade { kIn, kOut, kBoth };

// A fade is a dissolve with a blank clip of n + extra frames, n of them overlapping. Fading in
// over 10 frames with extra 1 turns 100 frames into 11 + 100 - 10 = 101: frame 0 is blank and 1 to
// 10 are mixed. kBoth fades in first, then dissolves that result into the same blank clip.
Value MakeFade(const Arguments& a, Environment& env, Fade fade, int extra) {
  PClip clip = a[0].AsClip();
  const int n = a[1].AsInt();
  const double fps = a[3].FloatOr(24.0);
  const int color = a[2].IntOr(0);
  const VideoInfo& vi = clip->GetVideoInfo();
  if (n < 0)
    throw Error("Fade: the number of frames must be >= 0.");
  ValueArray blank_args{clip, CheckedFrameCount(int64_t{n} + extra, "Fade")};
  std::vector<std::pair<std::string, Value>> named{{"color", color}};
  if (!vi.HasVideo())
    named.push_back({"fps", fps});
  PClip blank = env.Invoke("BlankClip", blank_args, named).AsClip();
  switch (fade) {
    case Fade::kOut:
      return MakeDissolve(clip, blank, n, fps);
    case Fade::kIn:
      return MakeDissolve(blank, clip, n, fps);
    case Fade::kBoth:
      return MakeDissolve(MakeDissolve(blank, clip, n, fps), blank, n, fps);
  }
  return clip;
}

}  // namespace

void RegisterFades(FunctionTable& table) {
  table.Add("Dissolve", "cc+i[fps]f", [](const Arguments& a, Environment&) {
    PClip result = a[0].AsClip();
    // Clips join from left to right, each one dissolving into the result so far with the same
    // overlap.
    for (const Value& next : a[1].AsArray()) {
      result = MakeDissolve(result, next.AsClip(), a[2].AsInt(), a[3].FloatOr(24.0));
    }
    return Value(result);
  });
  // `extra` counts the blank frames that stay outside the fade; FadeIO gets them at both ends.
  static const struct {
    const char* suffix;
    int extra;
  } kVariants[] = {{"", 1}, {"0", 0}, {"2", 2}};
  for (const auto& v : kVariants) {
    const int extra = v.extra;
    const std::string suffix = v.suffix;
    constexpr const char* kSignature = "ci[color]i[fps]f";
    table.Add("FadeIn" + suffix, kSignature, [extra](const Arguments& a, Environment& env) {
      return MakeFade(a, env, Fade::kIn, extra);
    });
    table.Add("FadeOut" + suffix, kSignature, [extra](const Arguments& a, Environment& env) {
      return MakeFade(a, env, Fade::kOut, extra);
    });
    table.Add("FadeIO" + suffix, kSignature, [extra](const Arguments& a, Environment& env) {
      return MakeFade(a, env, Fade::kBoth, extra);
    });
  }
}

}  // namespace avs
