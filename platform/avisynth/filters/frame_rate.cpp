// Frame rate: AssumeFPS, ChangeFPS and ConvertFPS, each with its four forms (a fraction, a float, a
// preset name and another clip's rate).
#include <strings.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/filter_clip.h"
#include "platform/avisynth/filters/registration.h"
#include "platform/avisynth/video_frame.h"

namespace avs {

namespace {

// Changes a clip's frame rate, either by relabelling it or by picking or blending source frames.
// Each script form first turns its argument into a Rate, then a Make function checks the clip and
// builds the filter. AssumeFps keeps the frames and alters only the rate, and on request the audio
// rate. ChangeFps and ConvertFps share RetimedClip, which works out the new length and the ratio
// a_ / b_ that their Frame methods use to find source positions.
struct Rate {
  uint32_t num;
  uint32_t den;
};

// Rates are compared in single precision, so a double that carries only a float's accuracy can
// still match an exact fraction.
bool SameFloat(double a, double b) {
  return static_cast<float>(a) == static_cast<float>(b);
}

// A float rate as a fraction: the NTSC multiples when the float matches one, else the fraction
// with the smallest denominator that rounds to the same single-precision value.
Rate FloatToRate(double fps, const char* function) {
  // Written as a negated test so that NaN is refused too.
  if (!(fps > 0) || fps > 1e9)
    throw Error(std::string(function) + ": invalid frame rate.");
  for (uint32_t base : {30000u, 24000u}) {
    // k is the nearest whole multiple of base / 1001: 59.94006 gives k = 2 for base 30000, hence
    // 60000 / 1001. The rounder 23.976 differs from 24000 / 1001 even in single precision and
    // falls through to the search below.
    double k = std::round(fps * 1001 / base);
    if (k >= 1 && SameFloat(k * base / 1001, fps)) {
      return {static_cast<uint32_t>(k * base), 1001};
    }
  }
  // Covers 30000 / 1001 divided by a whole number. The largest such rate, for k = 2, is about
  // 14.985, just under the limit.
  if (fps < 14.986) {
    for (uint32_t k = 2; k <= 1000; ++k) {
      if (SameFloat(30000.0 / (k * 1001.0), fps))
        return {30000, k * 1001};
    }
  }
  // Denominators are tried in rising order, so the first match has the smallest: 23.976 ends at
  // 2997 / 125. The test on p keeps the cast in range, and a rate too small for p to reach 1 ends
  // in the error below.
  for (uint32_t q = 1; q <= 2000000; ++q) {
    double p = std::round(fps * q);
    if (p >= 1 && p <= UINT32_MAX && SameFloat(p / q, fps))
      return {static_cast<uint32_t>(p), q};
  }
  throw Error(std::string(function) + ": invalid frame rate.");
}

Rate PresetRate(const std::string& name, const char* function) {
  static const struct {
    const char* name;
    Rate rate;
  } kPresets[] = {{"ntsc_film", {24000, 1001}},
                  {"ntsc_video", {30000, 1001}},
                  {"ntsc_double", {60000, 1001}},
                  {"ntsc_quad", {120000, 1001}},
                  {"ntsc_round_film", {2997, 125}},
                  {"ntsc_round_video", {2997, 100}},
                  {"ntsc_round_double", {2997, 50}},
                  {"ntsc_round_quad", {2997, 25}},
                  {"film", {24, 1}},
                  {"pal_film", {25, 1}},
                  {"pal_video", {25, 1}},
                  {"pal_double", {50, 1}},
                  {"pal_quad", {100, 1}}};
  for (const auto& row : kPresets) {
    // Names match in any letter case. The "round" presets are the decimal rates, such as 2997 /
    // 100 = 29.97, not 30000 / 1001.
    if (strcasecmp(name.c_str(), row.name) == 0)
      return row.rate;
  }
  throw Error(std::string(function) + ": invalid preset \"" + name + "\"");
}

Rate FractionRate(int num, int den, const char* function) {
  if (den == 0)
    throw Error(std::string(function) + ": Denominator cannot be 0");
  // Negative values must be stopped here, since the casts below would turn them into huge unsigned
  // ones.
  if (num <= 0 || den < 0)
    throw Error(std::string(function) + ": invalid frame rate.");
  return {static_cast<uint32_t>(num), static_cast<uint32_t>(den)};
}

Rate ClipRate(const PClip& clip, const char* function) {
  const VideoInfo& vi = clip->GetVideoInfo();
  if (!vi.HasVideo())
    throw Error(std::string(function) + ": the rate source has no video.");
  return {vi.fps_numerator, vi.fps_denominator};
}

class AssumeFps : public FilterClip {
 public:
  AssumeFps(PClip child, Rate rate, bool sync_audio) : FilterClip(std::move(child)) {
    const VideoInfo& in = child_->GetVideoInfo();
    vi_.SetFps(rate.num, rate.den);
    if (sync_audio && vi_.HasAudio()) {
      // The audio rate is scaled by new over old frame rate, rounded, so the sound spans the same
      // frames as before: 48000 Hz going from 24000 / 1001 to 25 fps becomes 50050 Hz. The product
      // of three factors can exceed 64 bits.
      __int128 a = static_cast<__int128>(in.fps_numerator) * vi_.fps_denominator;
      __int128 r =
          (static_cast<__int128>(in.audio_rate) * in.fps_denominator * vi_.fps_numerator + a / 2) /
          a;
      if (r <= 0 || r > INT32_MAX)
        throw Error("AssumeFPS: the new audio rate is out of range.");
      vi_.audio_rate = static_cast<int>(r);
    }
  }
};

// A clip shown at another frame rate: output frame n lies at n * a_ / b_ source frames, and the
// length is the source's, rounded, at the new rate.
class RetimedClip : public FilterClip {
 protected:
  RetimedClip(PClip child, Rate rate, const char* name) : FilterClip(std::move(child)) {
    const VideoInfo& in = child_->GetVideoInfo();
    vi_.SetFps(rate.num, rate.den);
    // a_ / b_ is the old rate over the new one. From 24 to 30 fps it is 24 / 30, and 100 frames
    // become (100 * 30 + 12) / 24 = 125.
    a_ = int64_t{in.fps_numerator} * vi_.fps_denominator;
    b_ = int64_t{in.fps_denominator} * vi_.fps_numerator;
    __int128 frames = (static_cast<__int128>(in.num_frames) * b_ + a_ / 2) / a_;
    if (frames > INT32_MAX)
      throw Error(std::string(name) + ": the clip would be too long.");
    vi_.num_frames = static_cast<int>(frames);
  }

  int64_t a_ = 1;
  int64_t b_ = 1;
};

class ChangeFps : public RetimedClip {
 public:
  ChangeFps(PClip child, Rate rate) : RetimedClip(std::move(child), rate, "ChangeFPS") {}

 protected:
  PVideoFrame Frame(int n) override {
    // Rounds down, so frames repeat or drop: from 24 to 30 fps, outputs 0 to 5 show frames 0, 0,
    // 1, 2, 3, 4. As the length was rounded to nearest, the last output still falls inside the
    // source.
    return child_->GetFrame(static_cast<int>(static_cast<__int128>(n) * a_ / b_));
  }
};

Value MakeAssume(const PClip& clip, Rate rate, bool sync) {
  if (!clip->GetVideoInfo().HasVideo())
    throw Error("AssumeFPS: the clip has no video.");
  return PClip(std::make_shared<AssumeFps>(clip, rate, sync));
}

Value MakeChange(const PClip& clip, Rate rate, bool linear) {
  const VideoInfo& vi = clip->GetVideoInfo();
  if (!vi.HasVideo())
    throw Error("ChangeFPS: the clip has no video.");
  double ratio = (static_cast<double>(vi.fps_numerator) * rate.den) /
                 (static_cast<double>(vi.fps_denominator) * rate.num);
  // The ratio is source frames per output frame. `linear` only decides whether it is limited: 60
  // to 5 fps gives 12 and is refused unless linear is false.
  if (linear && ratio > 10) {
    throw Error("ChangeFPS: Ratio must be less than 10 for linear access. Set LINEAR=False.");
  }
  return PClip(std::make_shared<ChangeFps>(clip, rate));
}

// Registers the four forms of a rate filter whose last parameter is `flag`.
template <class Make>
void AddRateForms(FunctionTable& table, const char* name, const char* flag, bool flag_default,
                  Make make) {
  // The lambdas keep `name` as a pointer, so it must outlive the table; callers pass literals. The
  // flag sits at index 3 in the fraction form, after the denominator, and at 2 in the others.
  const std::string f = std::string("[") + flag + "]b";
  table.Add(name, "ci[denominator]i" + f, [=](const Arguments& a, Environment&) {
    return make(a[0].AsClip(), FractionRate(a[1].AsInt(), a[2].IntOr(1), name),
                a[3].BoolOr(flag_default));
  });
  table.Add(name, "cf" + f, [=](const Arguments& a, Environment&) {
    return make(a[0].AsClip(), FloatToRate(a[1].AsFloat(), name), a[2].BoolOr(flag_default));
  });
  table.Add(name, "cs" + f, [=](const Arguments& a, Environment&) {
    return make(a[0].AsClip(), PresetRate(a[1].AsString(), name), a[2].BoolOr(flag_default));
  });
  table.Add(name, "cc" + f, [=](const Arguments& a, Environment&) {
    return make(a[0].AsClip(), ClipRate(a[1].AsClip(), name), a[2].BoolOr(flag_default));
  });
}

// Output frame n lies at t = n * a / b source frames and blends frames floor(t) and floor(t) + 1
// by the fraction of t; a fraction within 1/16 of a whole frame takes that frame.
class ConvertFps : public RetimedClip {
 public:
  ConvertFps(PClip child, Rate rate) : RetimedClip(std::move(child), rate, "ConvertFPS") {}

 protected:
  PVideoFrame Frame(int n) override {
    const __int128 position = static_cast<__int128>(n) * a_;
    const int base = static_cast<int>(position / b_);
    // From 24 to 30 fps, frame 1 has position 24, so base is 0 and weight is 24 * 256 / 30 = 204.
    // Pixels of 100 and 200 then give (100 * 52 + 200 * 204 + 128) >> 8 = 180.
    const int weight = static_cast<int>((position % b_) * 256 / b_);  // of frame base + 1, /256
    if (weight < 16)
      return child_->GetFrame(base);
    if (weight > 240)
      return child_->GetFrame(base + 1);
    PVideoFrame fa = child_->GetFrame(base);
    PVideoFrame fb = child_->GetFrame(base + 1);
    auto out = VideoFrame::Create(vi_);
    for (int p = 0; p < out->PlaneCount(); ++p) {
      for (int y = 0; y < out->PlaneHeight(p); ++y) {
        const uint8_t* ra = fa->Data(p) + static_cast<size_t>(y) * fa->Pitch(p);
        const uint8_t* rb = fb->Data(p) + static_cast<size_t>(y) * fb->Pitch(p);
        uint8_t* d = out->Data(p) + static_cast<size_t>(y) * out->Pitch(p);
        for (int x = 0; x < out->RowSize(p); ++x) {
          d[x] = static_cast<uint8_t>((ra[x] * (256 - weight) + rb[x] * weight + 128) >> 8);
        }
      }
    }
    return out;
  }
};

Value MakeConvert(const PClip& clip, Rate rate, const Value& zone) {
  const VideoInfo& vi = clip->GetVideoInfo();
  if (!vi.HasVideo())
    throw Error("ConvertFPS: the clip has no video.");
  if (zone.Defined())
    throw Error("ConvertFPS: zone= (switching) is not available; leave it out to blend.");
  const double old_fps = vi.Fps();
  // Limits the step to 1.5 source frames per output frame: from 30 fps, 20 is accepted and 19
  // refused.
  if (static_cast<double>(rate.num) / rate.den < old_fps * 2 / 3) {
    char least[32];
    std::snprintf(least, sizeof least, "%.4f", old_fps * 2 / 3);
    throw Error(std::string("ConvertFPS: New frame rate too small. Must be greater than ") + least +
                ". Increase or use 'zone='");
  }
  return PClip(std::make_shared<ConvertFps>(clip, rate));
}

void AddConvertForms(FunctionTable& table) {
  constexpr const char* kName = "ConvertFPS";
  // The denominator is optional and has no name here; it moves zone to index 3, where the other
  // forms have it at 2.
  table.Add(kName, "ci[]i[zone]i[vbi]i", [](const Arguments& a, Environment&) {
    return MakeConvert(a[0].AsClip(), FractionRate(a[1].AsInt(), a[2].IntOr(1), kName), a[3]);
  });
  table.Add(kName, "cf[zone]i[vbi]i", [](const Arguments& a, Environment&) {
    return MakeConvert(a[0].AsClip(), FloatToRate(a[1].AsFloat(), kName), a[2]);
  });
  table.Add(kName, "cs[zone]i[vbi]i", [](const Arguments& a, Environment&) {
    return MakeConvert(a[0].AsClip(), PresetRate(a[1].AsString(), kName), a[2]);
  });
  table.Add(kName, "cc[zone]i[vbi]i", [](const Arguments& a, Environment&) {
    return MakeConvert(a[0].AsClip(), ClipRate(a[1].AsClip(), kName), a[2]);
  });
}

}  // namespace

void RegisterFrameRate(FunctionTable& table) {
  AddRateForms(table, "AssumeFPS", "sync_audio", false, MakeAssume);
  AddRateForms(table, "ChangeFPS", "linear", true, MakeChange);
  AddConvertForms(table);
}

}  // namespace avs
