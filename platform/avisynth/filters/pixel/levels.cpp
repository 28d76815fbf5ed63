// Tone and colour adjustment through per-component tables: Levels, ColorYUV, Tweak, Greyscale,
// Invert, Limiter and RGBAdjust.
#include <strings.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/filter_clip.h"
#include "platform/avisynth/filters/pixel/components.h"
#include "platform/avisynth/filters/pixel/text_drawing.h"
#include "platform/avisynth/filters/registration.h"
#include "platform/avisynth/picture.h"

namespace avs {

namespace {

using Table = std::array<uint8_t, 256>;

void RequireYuv(const VideoInfo& vi, const char* filter) {
  if (!IsYUV(vi.pixel_type))
    throw Error(std::string(filter) + ": " + FormatName(vi.pixel_type) + " not supported");
}

// A clip whose components all go through fixed tables (null: unchanged).
PClip TableClip(const PClip& clip, std::vector<std::shared_ptr<const Table>> tables) {
  // The lambda holds its own copies of the shared pointers, so the tables live as long as the clip
  // does. The raw pointers are collected again for each frame and are used only during
  // ApplyTables.
  return ChangeFrames(clip, [tables](VideoFrame& f, int) {
    std::vector<const uint8_t*> raw;
    for (const auto& t : tables)
      raw.push_back(t ? t->data() : nullptr);
    ApplyTables(f, raw);
  });
}

template <class F>
std::shared_ptr<const Table> MakeTable(F f) {
  auto t = std::make_shared<Table>();
  for (int i = 0; i < 256; ++i)
    (*t)[i] = RoundByte(f(i));
  return t;
}

// Ordered dithering: instead of rounding, a value's fraction is compared with the threshold
// (k + 0.5)/16 of the 4x4 Bayer matrix below, indexed [y mod 4][x mod 4] in the component's own
// coordinates. An in-between level thus becomes a fixed pattern whose average is that level.
constexpr int kBayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// For v = 100.5 the cells with k of 8 or more reach 101 and the other eight give 100, so the
// average is kept. The largest threshold is 15.5/16, below 1, so whole values come out unchanged
// at every position. The limits are applied before the cast because converting an out-of-range
// double to a byte is undefined.
uint8_t DitherByte(double v, int x, int y) {
  const double d = std::floor(v + (kBayer4[y & 3][x & 3] + 0.5) / 16);
  return static_cast<uint8_t>(d <= 0 ? 0 : d >= 255 ? 255 : d);
}

// A component's unrounded output for each input byte.
using Curve = std::array<double, 256>;

// Keeps the fractions that MakeTable would round away; dithering needs them.
template <class F>
std::shared_ptr<const Curve> MakeCurve(F f) {
  auto c = std::make_shared<Curve>();
  for (int i = 0; i < 256; ++i)
    (*c)[i] = f(i);
  return c;
}

// A clip whose components go through fixed curves (null: unchanged), rounded or dithered.
PClip CurveClip(const PClip& clip, const std::vector<std::shared_ptr<const Curve>>& curves,
                bool dither) {
  // Without dithering the result depends on the byte alone, so each curve is rounded once into a
  // byte table. Dithering also depends on the position, so the other path looks up the curve and
  // picks the threshold for each sample.
  if (!dither) {
    std::vector<std::shared_ptr<const Table>> tables;
    for (const auto& c : curves)
      tables.push_back(c ? MakeTable([&](int i) { return (*c)[i]; }) : nullptr);
    return TableClip(clip, tables);
  }
  return ChangeFrames(clip, [curves](VideoFrame& f, int) {
    std::vector<Component> comps = ComponentsOf(f.Type());
    // Stops at the shorter list, so callers may pass more curves than the format has components,
    // such as an alpha curve for a clip without alpha.
    for (size_t i = 0; i < comps.size() && i < curves.size(); ++i) {
      if (!curves[i])
        continue;
      const Curve& c = *curves[i];
      MutableView v(f, comps[i]);
      for (int y = 0; y < v.Height(); ++y)
        for (int x = 0; x < v.Width(); ++x)
          v.At(x, y) = DitherByte(c[v.At(x, y)], x, y);
    }
  });
}

// ---- Levels

Value MakeLevels(const PClip& clip, int in_low, double gamma, int in_high, int out_low,
                 int out_high, bool coring, bool dither) {
  const VideoInfo& vi = VideoOf(clip, "Levels");
  if (in_low == in_high)
    throw Error("Levels: input_low and input_high must differ");
  if (gamma <= 0)
    throw Error("Levels: gamma must be positive");
  // May be negative. When in_low is above in_high, t still runs from 0 at in_low to 1 at in_high,
  // which reverses the ramp.
  const double in_range = in_high - in_low;
  auto transfer = [=](double x) {
    // Input outside the range is held at its ends before the power, since a negative base with a
    // fractional exponent gives NaN. With input 0 to 255, gamma 1 and output 16 to 235, x = 128
    // gives 0.502 * 219 + 16, about 125.9.
    double t = std::clamp((x - in_low) / in_range, 0.0, 1.0);
    return std::pow(t, 1.0 / gamma) * (out_high - out_low) + out_low;
  };
  if (IsRGB(vi.pixel_type)) {
    // One curve serves the three colours, and the null last entry leaves alpha as it is.
    auto t = MakeCurve(transfer);
    return CurveClip(clip, {t, t, t, nullptr}, dither);
  }
  auto luma = MakeCurve([=](int y) {
    if (!coring)
      return transfer(y);
    // With coring, luma is stretched from 16..235 to 0..255, put through the transfer and squeezed
    // back, so the level arguments are on the full scale and the result stays within 16 to 235.
    // Even with neutral arguments a luma of 10 becomes 16.
    double expanded = (std::clamp(y, 16, 235) - 16) * 255.0 / 219.0;
    return std::clamp(transfer(expanded), 0.0, 255.0) * 219.0 / 255.0 + 16;
  });
  // Chroma ignores gamma and is scaled about its neutral 128 by the ratio of output to input
  // range. Halving the luma range thus halves the colour too, and grey stays grey.
  auto chroma =
      MakeCurve([=](int c) { return (c - 128) * double(out_high - out_low) / in_range + 128; });
  return CurveClip(clip, {luma, chroma, chroma}, dither);
}

// ---- ColorYUV

struct ChannelAdjust {
  // All zeros change nothing. Gain, contrast and gamma are in 256ths above 1, so 256 doubles and
  // -128 halves, while off is added directly in byte levels.
  double gain = 0, off = 0, gamma = 0, cont = 0;
};

// kTv converts no samples; it only makes luma gamma work on 16 to 235. kPcToTvY converts luma and
// leaves chroma alone.
enum class LevelsMode { kNone, kTvToPc, kPcToTv, kPcToTvY, kTv };

LevelsMode ParseLevels(const std::string& s) {
  static const struct {
    const char* name;
    LevelsMode mode;
  } kModes[] = {{"", LevelsMode::kNone},
                {"TV->PC", LevelsMode::kTvToPc},
                {"PC->TV", LevelsMode::kPcToTv},
                {"PC->TV.Y", LevelsMode::kPcToTvY},
                {"TV", LevelsMode::kTv}};
  for (const auto& m : kModes) {
    if (strcasecmp(s.c_str(), m.name) == 0)
      return m.mode;
  }
  throw Error("ColorYUV: invalid parameter : levels");
}

struct ColorYuvSettings {
  ChannelAdjust ch[3];
  LevelsMode levels = LevelsMode::kNone;
  bool coring = false;
  bool autowhite = false;
  bool autogain = false;
  bool conditional = false;
  bool analyze = false;
};

Table ColorYuvTable(const ColorYuvSettings& s, int channel, const ChannelAdjust& a) {
  const bool luma = channel == 0;
  const bool tv_range =
      s.levels == LevelsMode::kTvToPc || s.levels == LevelsMode::kTv ||
      (s.coring && s.levels != LevelsMode::kPcToTv && s.levels != LevelsMode::kPcToTvY);
  Table t{};
  for (int i = 0; i < 256; ++i) {
    double x = i;
    switch (s.levels) {
      case LevelsMode::kTvToPc:
        // Luma 16 and 235 become 0 and 255. Chroma is scaled about 128 instead, so neutral stays
        // neutral.
        x = luma ? (x - 16) * 255 / 219 : (x - 128) * 255 / 224 + 128;
        break;
      case LevelsMode::kPcToTv:
        x = luma ? x * 219 / 255 + 16 : (x - 128) * 224 / 255 + 128;
        break;
      case LevelsMode::kPcToTvY:
        x = luma ? x * 219 / 255 + 16 : x;
        break;
      default:
        break;
    }
    // The order matters: gain scales about 0, contrast about 128, then the offset is added, and
    // gamma and coring follow. For x = 100 with gain 128, contrast 128 and offset 10: 150, then 22
    // * 1.5 + 128 = 161, then 171. Nothing is rounded until the end, so the steps do not add up
    // rounding errors.
    x = x * (a.gain / 256 + 1);
    x = (x - 128) * (a.cont / 256 + 1) + 128;
    x += a.off;
    if (luma && a.gamma != 0) {
      // The floor keeps 1 / g finite and positive when gamma is -256 or lower.
      double g = std::max(0.01, (a.gamma + 256) / 256);
      if (tv_range) {
        // The clamp keeps the base of the power from going negative. As a result a non-zero gamma
        // also limits luma to 16..235 here, or to 0..255 in the other branch, even without coring.
        double r = std::clamp((x - 16) / 219, 0.0, 1.0);
        x = 16 + 219 * std::pow(r, 1 / g);
      } else {
        x = 255 * std::pow(std::clamp(x / 255, 0.0, 1.0), 1 / g);
      }
    }
    // Comes last so that no earlier step can push a value back out of the limits.
    if (s.coring)
      x = luma ? std::clamp(x, 16.0, 235.0) : std::clamp(x, 16.0, 240.0);
    t[i] = RoundByte(x);
  }
  return t;
}

double PlaneMean(const VideoFrame& f, const Component& c) {
  ConstView v(f, c);
  double sum = 0;
  for (int y = 0; y < v.Height(); ++y)
    for (int x = 0; x < v.Width(); ++x)
      sum += v.At(x, y);
  // A component without samples has mean 0 rather than a division by zero.
  return v.Width() > 0 && v.Height() > 0 ? sum / (double(v.Width()) * v.Height()) : 0;
}

// The values below which and above which 1/256 of the samples lie.
std::pair<int, int> LooseRange(const VideoFrame& f, const Component& c) {
  ConstView v(f, c);
  std::array<int64_t, 256> hist{};
  for (int y = 0; y < v.Height(); ++y)
    for (int x = 0; x < v.Width(); ++x)
      ++hist[v.At(x, y)];
  // For 640x480 this is 307200 / 256 = 1200 samples. Each loop below adds up counts from its end
  // of the histogram and stops at the first value where the total exceeds that, so a few stray
  // dark or bright pixels do not set the range.
  const int64_t skip = int64_t{v.Width()} * v.Height() / 256;
  int lo = 0, hi = 255;
  for (int64_t seen = 0; lo < 255 && (seen += hist[lo]) <= skip;)
    ++lo;
  for (int64_t seen = 0; hi > 0 && (seen += hist[hi]) <= skip;)
    --hi;
  // With no samples lo runs up to 255 and hi down to 0; the max then returns 255 for both, so
  // callers never see a reversed range.
  return {lo, std::max(lo, hi)};
}

// Applies one byte table per channel. If no setting depends on the frame, the tables are built
// once in the constructor; with autowhite, autogain or conditional, tables_ stays empty and each
// frame measures itself and builds its own. The Environment is held by reference and must outlive
// the clip.
class ColorYuv : public FilterClip {
 public:
  ColorYuv(PClip child, ColorYuvSettings s, Environment& env)
      : FilterClip(std::move(child)), s_(s), env_(env) {
    if (!s_.autowhite && !s_.autogain && !s_.conditional)
      tables_ = TablesFor(s_);
  }
  const VideoInfo& GetVideoInfo() const override { return vi_; }

 protected:
  PVideoFrame Frame(int n) override {
    std::shared_ptr<VideoFrame> f = CopyFrame(*child_->GetFrame(n));
    // Tables of the frame's own settings are the frame's: frames are made on several threads.
    std::vector<Table> own;
    // Measured before ApplyTables changes the copy, so the automatic settings follow from the
    // source samples.
    if (s_.autowhite || s_.autogain || s_.conditional)
      own = TablesFor(FrameSettings(*f));
    std::vector<const uint8_t*> raw;
    // Both arms are lvalues of the same type, so the loop walks the chosen vector itself and not a
    // copy. The pointers put into raw depend on that: into a temporary copy they would dangle by
    // the time ApplyTables runs.
    for (const Table& t : own.empty() ? tables_ : own)
      raw.push_back(t.data());
    ApplyTables(*f, raw);
    // The figures describe the adjusted picture, and Analysis finishes before any text is drawn,
    // so the text does not count in them.
    if (s_.analyze)
      DrawText(*f, Analysis(*f), TextStyle{0, 0, 7, 1, 0xFFFF00, 0});
    return f;
  }

 private:
  // Average, minimum, maximum and the loose minimum and maximum of each channel.
  static std::vector<std::string> Analysis(const VideoFrame& f) {
    static const char* kNames[3] = {"Y", "U", "V"};
    std::vector<std::string> lines = {"       Avg  Min  Max LooseMin LooseMax"};
    std::vector<Component> comps = ComponentsOf(f.Type());
    for (size_t c = 0; c < comps.size(); ++c) {
      ConstView v(f, comps[c]);
      int lo = 255, hi = 0;
      for (int y = 0; y < v.Height(); ++y)
        for (int x = 0; x < v.Width(); ++x)
          lo = std::min<int>(lo, v.At(x, y)), hi = std::max<int>(hi, v.At(x, y));
      auto [loose_lo, loose_hi] = LooseRange(f, comps[c]);
      char line[96];
      // The field widths match the columns of the header line above and must change together with
      // it.
      std::snprintf(line, sizeof line, "%s: %7.2f %4d %4d %8d %8d", kNames[c],
                    PlaneMean(f, comps[c]), lo, hi, loose_lo, loose_hi);
      lines.push_back(line);
    }
    return lines;
  }

  static std::vector<Table> TablesFor(const ColorYuvSettings& s) {
    std::vector<Table> tables;
    for (int c = 0; c < 3; ++c)
      tables.push_back(ColorYuvTable(s, c, s.ch[c]));
    return tables;
  }

  ColorYuvSettings FrameSettings(const VideoFrame& f) const {
    ColorYuvSettings s = s_;
    std::vector<Component> comps = ComponentsOf(f.Type());
    // Script variables are applied first, so the automatic modes override them: autowhite replaces
    // the U and V offsets, and autogain replaces the luma gain, offset and contrast. Luma gamma is
    // kept.
    if (s.conditional)
      ApplyGlobals(&s);
    if (s.autowhite && comps.size() == 3) {
      // A U mean of 120 gives an offset of 8, which moves the average to the neutral 128.
      s.ch[1].off = 128 - PlaneMean(f, comps[1]);
      s.ch[2].off = 128 - PlaneMean(f, comps[2]);
    }
    if (s.autogain) {
      auto [lo, hi] = LooseRange(f, comps[0]);
      // Stretches the loose range to 16..235. For lo = 40 and hi = 186 the scale is 219 / 146 =
      // 1.5, the gain 128 and the offset 16 - 60 = -44, so 40 becomes 16 and 186 becomes 235. A
      // flat picture has no range to stretch and is only shifted.
      double scale = hi > lo ? 219.0 / (hi - lo) : 1.0;
      // gain scales about 0, so the offset moves the loose minimum to 16 afterwards.
      s.ch[0].gain = (scale - 1) * 256;
      s.ch[0].off = 16 - lo * scale;
      // Contrast is applied between gain and offset and would move both end points.
      s.ch[0].cont = 0;
    }
    return s;
  }

  // Runs for each frame on that frame's copy of the settings, so the variables are read anew every
  // time and s_ stays unchanged between threads.
  void ApplyGlobals(ColorYuvSettings* s) const {
    static const char* kSuffix[3] = {"y", "u", "v"};
    for (int c = 0; c < 3; ++c) {
      std::string k = kSuffix[c];
      Override("coloryuv_gain_" + k, &s->ch[c].gain);
      Override("coloryuv_bright_" + k, &s->ch[c].off);
      Override("coloryuv_contrast_" + k, &s->ch[c].cont);
    }
    Override("coloryuv_gamma_y", &s->ch[0].gamma);
  }
  void Override(const std::string& name, double* target) const {
    Value v = env_.GetVar(name);
    // Anything but a number leaves the value from the filter's arguments in place.
    if (v.IsNumber())
      *target = v.AsFloat();
  }

  ColorYuvSettings s_;
  Environment& env_;
  std::vector<Table> tables_;
};

// A 448x448 YV12 chart: U grows to the right, V downwards, one chroma step per 2 luma pixels;
// frame n has luma 16 + n (mod 220).
class YuvChart : public FilterClip {
 public:
  explicit YuvChart(PClip child) : FilterClip(std::move(child)) {
    // Only the size and format are replaced in vi_. Frame never asks the child for a picture.
    vi_.width = vi_.height = 448;
    vi_.pixel_type = PixelType::kYV12;
  }

 protected:
  PVideoFrame Frame(int n) override {
    auto f = VideoFrame::Create(vi_);
    // Fills by pitch, so row padding is written as well. Luma runs from 16 at frame 0 to 235 at
    // frame 219 and starts again at frame 220.
    std::fill_n(f->Data(kPlaneY), size_t(f->Pitch(kPlaneY)) * f->PlaneHeight(kPlaneY),
                static_cast<uint8_t>(16 + n % 220));
    for (int y = 0; y < f->PlaneHeight(kPlaneU); ++y) {
      for (int x = 0; x < f->PlaneWidth(kPlaneU); ++x) {
        // The chroma planes of a 448x448 YV12 frame are 224x224, so the values run from 16 to 239
        // and fit a byte.
        f->Data(kPlaneU)[size_t(y) * f->Pitch(kPlaneU) + x] = static_cast<uint8_t>(16 + x);
        f->Data(kPlaneV)[size_t(y) * f->Pitch(kPlaneV) + x] = static_cast<uint8_t>(16 + y);
      }
    }
    return f;
  }
};

Value MakeColorYuv(const Arguments& a, Environment& env) {
  const PClip& clip = a[0].AsClip();
  const VideoInfo& vi = VideoOf(clip, "ColorYUV");
  RequireYuv(vi, "ColorYUV");
  ColorYuvSettings s;
  for (int c = 0; c < 3; ++c) {
    // Each channel takes four arguments in a row, so U starts at 5 and V at 9. These positions,
    // and those from 13 on, follow the parameter string in RegisterLevels, and the two must change
    // together.
    s.ch[c].gain = a[1 + 4 * c].FloatOr(0);
    s.ch[c].off = a[2 + 4 * c].FloatOr(0);
    // The gamma arguments of U and V are accepted but not used, since ColorYuvTable applies gamma
    // to luma alone.
    s.ch[c].gamma = c == 0 ? a[3].FloatOr(0) : 0;
    s.ch[c].cont = a[4 + 4 * c].FloatOr(0);
  }
  s.levels = ParseLevels(a[13].StringOr(""));
  std::string opt = a[14].StringOr("");
  if (strcasecmp(opt.c_str(), "coring") == 0)
    s.coring = true;
  else if (!opt.empty())
    throw Error("ColorYUV: invalid parameter : opt");
  // Returns the chart after levels and opt have been checked, so a wrong name there is still an
  // error, while the adjustments themselves have no effect on it.
  if (a[15].BoolOr(false))
    return PClip(std::make_shared<YuvChart>(clip));
  s.autowhite = a[17].BoolOr(false);
  s.autogain = a[18].BoolOr(false);
  s.conditional = a[19].BoolOr(false);
  s.analyze = a[16].BoolOr(false);
  return PClip(std::make_shared<ColorYuv>(clip, s, env));
}

// ---- Tweak

struct TweakSettings {
  double hue = 0, sat = 1, bright = 0, cont = 1;
  bool coring = true;
  double start_hue = 0, end_hue = 360, max_sat = 150, min_sat = 0, interp = 16;
  bool dither = false;
};

// The saturation factor for a pixel of chroma (u, v), centred on 0: sat inside the selected hue
// and saturation ranges, 1 outside, interpolated over `interp` units at the saturation edges.
double SelectiveFactor(const TweakSettings& s, double u, double v, bool* in_range) {
  // The angle is 0 along positive U and 90 along positive V. atan2 gives -180 to 180, and negative
  // angles are moved up to match the 0 to 360 of the arguments.
  double hue = std::atan2(v, u) * 180 / M_PI;
  if (hue < 0)
    hue += 360;
  // If start is not below end the range wraps through 0: 350 to 20 selects 355 and 10 but not 180.
  // Equal values select every hue.
  bool hue_in = s.start_hue < s.end_hue ? hue >= s.start_hue && hue <= s.end_hue
                                        : hue >= s.start_hue || hue <= s.end_hue;
  double saturation = std::sqrt(u * u + v * v);
  double min_s = 1.19 * s.min_sat, max_s = 1.19 * s.max_sat;
  *in_range = false;
  // The bands of width `interp` beyond both edges still count as in range, so the constructor of
  // Tweak turns their hue by the full angle; only the saturation factor fades there.
  if (!hue_in || saturation < min_s - s.interp || saturation > max_s + s.interp)
    return 1;
  *in_range = true;
  // Rises from 1 at the outer end of the band to sat at min_s. With sat 2, interp 16 and min_s
  // 23.8, a saturation of 15.8 is halfway and gives 1.5. With interp 0 the test above has already
  // returned for such pixels, so nothing divides by zero.
  if (s.interp > 0 && saturation < min_s)
    return 1 + (s.sat - 1) * (saturation - (min_s - s.interp)) / s.interp;
  if (s.interp > 0 && saturation > max_s)
    return s.sat + (1 - s.sat) * (saturation - max_s) / s.interp;
  return s.sat;
}

class Tweak : public FilterClip {
 public:
  Tweak(PClip child, const TweakSettings& s) : FilterClip(std::move(child)), dither_(s.dither) {
    const int lo = s.coring ? 16 : 0;
    luma_ = MakeCurve([&](int i) {
      // Contrast scales about black at 16, not about mid-grey. Luma 116 with contrast 1.5 and
      // brightness 10 becomes 150 + 10 + 16 = 176.
      return std::clamp((i - 16) * s.cont + s.bright + 16, double(lo), s.coring ? 235.0 : 255.0);
    });
    // True only when a hue or saturation limit differs from its default; interp alone does not
    // select anything. Otherwise every chroma pair gets the plain factor and the full rotation.
    const bool selective =
        s.start_hue != 0 || s.end_hue != 360 || s.max_sat != 150 || s.min_sat != 0;
    const double h = s.hue * M_PI / 180;
    const double c_hi = s.coring ? 240 : 255;
    // New U and new V each depend on both old values, so one table per component is not enough.
    // The table has an entry for each of the 256 * 256 pairs, at u * 256 + v, and Frame must index
    // it the same way.
    chroma_.resize(65536);
    for (int u = 0; u < 256; ++u) {
      for (int v = 0; v < 256; ++v) {
        double cu = u - 128, cv = v - 128;
        bool in_range = true;
        double sat = selective ? SelectiveFactor(s, cu, cv, &in_range) : s.sat;
        double hue = in_range ? h : 0;
        // Rotates the chroma vector about neutral and scales it. With hue 90 and sat 1, (100, 0)
        // turns into (0, 100), which is stored as U 128 and V 228.
        double nu = 128 + sat * (cu * std::cos(hue) - cv * std::sin(hue));
        double nv = 128 + sat * (cv * std::cos(hue) + cu * std::sin(hue));
        chroma_[u * 256 + v] = {std::clamp(nu, double(lo), c_hi), std::clamp(nv, double(lo), c_hi)};
      }
    }
  }

 protected:
  PVideoFrame Frame(int n) override {
    std::shared_ptr<VideoFrame> f = CopyFrame(*child_->GetFrame(n));
    std::vector<Component> comps = ComponentsOf(f->Type());
    auto out = [this](double value, int x, int y) {
      return dither_ ? DitherByte(value, x, y) : RoundByte(value);
    };
    MutableView luma(*f, comps[kCompY]);
    for (int y = 0; y < luma.Height(); ++y)
      for (int x = 0; x < luma.Width(); ++x)
        luma.At(x, y) = out((*luma_)[luma.At(x, y)], x, y);
    // A luma-only clip has no chroma components and is finished here.
    if (comps.size() == 3) {
      MutableView u(*f, comps[kCompU]), v(*f, comps[kCompV]);
      for (int y = 0; y < u.Height(); ++y) {
        for (int x = 0; x < u.Width(); ++x) {
          // Copies both results out before U is overwritten; a second lookup after the write would
          // use the new U as its index.
          auto [nu, nv] = chroma_[u.At(x, y) * 256 + v.At(x, y)];
          u.At(x, y) = out(nu, x, y);
          v.At(x, y) = out(nv, x, y);
        }
      }
    }
    return f;
  }

 private:
  bool dither_;
  std::shared_ptr<const Curve> luma_;
  // The new (U, V) of each (U, V), unrounded.
  std::vector<std::pair<double, double>> chroma_;
};

Value MakeTweak(const Arguments& a) {
  const PClip& clip = a[0].AsClip();
  RequireYuv(VideoOf(clip, "Tweak"), "Tweak");
  TweakSettings s;
  s.hue = a[1].FloatOr(0);
  s.sat = a[2].FloatOr(1);
  s.bright = a[3].FloatOr(0);
  s.cont = a[4].FloatOr(1);
  s.coring = a[5].BoolOr(true);
  // Position 6, `sse`, is accepted in the parameter string but not read, which is why the
  // numbering jumps from 5 to 7.
  s.start_hue = a[7].FloatOr(0);
  s.end_hue = a[8].FloatOr(360);
  s.max_sat = a[9].FloatOr(150);
  s.min_sat = a[10].FloatOr(0);
  s.interp = a[11].FloatOr(16);
  s.dither = a[12].BoolOr(false);
  if (s.hue < -180 || s.hue > 180)
    throw Error("Tweak: Hue must be between -180 and 180");
  if (s.sat < 0 || s.sat > 10)
    throw Error("Tweak: Saturation must be between 0 and 10");
  if (s.bright < -255 || s.bright > 255)
    throw Error("Tweak: Brightness must be between -255 and 255");
  if (s.cont < 0 || s.cont > 10)
    throw Error("Tweak: Contrast must be between 0 and 10");
  if (s.min_sat >= s.max_sat)
    throw Error("Tweak: MinSat must be less than MaxSat");
  if (s.interp < 0 || s.interp > 32)
    throw Error("Tweak: Interp must be between 0 and 32");
  return PClip(std::make_shared<Tweak>(clip, s));
}

// ---- Greyscale, Invert, Limiter, RGBAdjust

Value MakeGreyscale(const PClip& clip, const std::string& matrix) {
  const VideoInfo& vi = VideoOf(clip, "Greyscale");
  if (IsYUV(vi.pixel_type)) {
    // Luma stays and both chroma components become neutral. For YUV the matrix argument is not
    // looked at, so even an unknown name passes.
    auto neutral = MakeTable([](int) { return 128.0; });
    return TableClip(clip, {nullptr, neutral, neutral});
  }
  // Each set of weights adds up to 1, so pixels that are already grey keep their level. Pure red
  // 255 becomes 76 with these defaults, 54 with Rec709 and 85 with Average.
  double kr = 0.299, kg = 0.587, kb = 0.114;
  if (strcasecmp(matrix.c_str(), "rec709") == 0) {
    kr = 0.2126, kg = 0.7152, kb = 0.0722;
  } else if (strcasecmp(matrix.c_str(), "average") == 0) {
    kr = kg = kb = 1.0 / 3;
  } else if (!matrix.empty() && strcasecmp(matrix.c_str(), "rec601") != 0) {
    throw Error(
        "Greyscale: invalid \"matrix\" parameter (must be matrix=\"Rec601\", "
        "\"Rec709\" or \"Average\")");
  }
  return ChangeFrames(clip, [=](VideoFrame& f, int) {
    std::vector<Component> c = ComponentsOf(f.Type());
    MutableView b(f, c[kCompB]), g(f, c[kCompG]), r(f, c[kCompR]);
    for (int y = 0; y < b.Height(); ++y) {
      for (int x = 0; x < b.Width(); ++x) {
        // Calculated in full before any write, because all three components are then overwritten.
        // Alpha is not touched.
        uint8_t grey = RoundByte(kr * r.At(x, y) + kg * g.At(x, y) + kb * b.At(x, y));
        r.At(x, y) = g.At(x, y) = b.At(x, y) = grey;
      }
    }
  });
}

Value MakeInvert(const PClip& clip, const Value& channels) {
  const VideoInfo& vi = VideoOf(clip, "Invert");
  const bool rgb = IsRGB(vi.pixel_type);
  std::string names = channels.StringOr(rgb ? "RGBA" : "YUV");
  // A letter's position in this string is its component index, so the string must follow the
  // stored order, B first for RGB.
  const char* order = rgb ? "BGRA" : "YUV";
  auto invert = MakeTable([](int v) { return 255.0 - v; });
  // Components not named keep a null table and stay unchanged. Naming a letter twice sets the same
  // table again and does not invert back.
  std::vector<std::shared_ptr<const Table>> tables(4);
  for (char ch : names) {
    // The cast is needed because toupper is undefined for negative char values. strchr also finds
    // the terminating zero, so the *at test below keeps a zero character from choosing a table
    // past the last letter.
    const char* at = strchr(order, toupper(static_cast<unsigned char>(ch)));
    if (at != nullptr && *at)
      tables[at - order] = invert;
  }
  return TableClip(clip, tables);
}

// Limiter's show modes: out-of-range pixels painted (luma below red, above green; chroma
// yellow), the rest kept, or greyed by the _grey forms.
PClip LimiterShow(const PClip& clip, const std::string& mode, int lo_y, int hi_y, int lo_c,
                  int hi_c) {
  const bool luma = strncasecmp(mode.c_str(), "luma", 4) == 0;
  // The length test keeps the pointer from starting before the string when the mode is shorter
  // than the suffix.
  const bool grey = mode.size() > 5 && strcasecmp(mode.c_str() + mode.size() - 5, "_grey") == 0;
  const YuvColor red = RgbToYuv601(255, 0, 0, false), green = RgbToYuv601(0, 255, 0, false),
                 yellow = RgbToYuv601(255, 255, 0, false);
  return ChangeFrames(clip, [=](VideoFrame& f, int) {
    std::vector<Component> c = ComponentsOf(f.Type());
    // Works through whole chroma samples, since a painted colour covers all the luma that shares
    // one: 2x2 pixels in YV12, 2x1 in YUY2 and 1x1 in YV24.
    const int sx = c[kCompU].shift_x, sy = c[kCompU].shift_y;
    MutableView y(f, c[kCompY]), u(f, c[kCompU]), v(f, c[kCompV]);
    for (int cy = 0; cy < u.Height(); ++cy) {
      for (int cx = 0; cx < u.Width(); ++cx) {
        const YuvColor* paint = nullptr;
        if (luma) {
          // Stops at the first luma out of range, row by row, so in a block with both too dark and
          // too bright pixels the first one found decides between red and green.
          for (int j = 0; j < (1 << sy) && !paint; ++j)
            for (int i = 0; i < (1 << sx) && !paint; ++i) {
              const int value = y.At((cx << sx) + i, (cy << sy) + j);
              paint = value < lo_y ? &red : value > hi_y ? &green : nullptr;
            }
        } else {
          const int a = u.At(cx, cy), b = v.At(cx, cy);
          if (a < lo_c || a > hi_c || b < lo_c || b > hi_c)
            paint = &yellow;
        }
        if (paint == nullptr && !grey)
          continue;
        for (int j = 0; j < (1 << sy); ++j)
          for (int i = 0; i < (1 << sx); ++i)
            if (paint)
              y.At((cx << sx) + i, (cy << sy) + j) = paint->y;
        // Reached without paint only in the grey modes, where luma is kept and the colour removed.
        u.At(cx, cy) = paint ? paint->u : 128;
        v.At(cx, cy) = paint ? paint->v : 128;
      }
    }
  });
}

Value MakeLimiter(const Arguments& a) {
  const PClip& clip = a[0].AsClip();
  const VideoInfo& vi = VideoOf(clip, "Limiter");
  RequireYuv(vi, "Limiter");
  int lo_y = a[1].IntOr(16), hi_y = a[2].IntOr(235), lo_c = a[3].IntOr(16), hi_c = a[4].IntOr(240);
  if (a[5].Defined()) {
    const std::string mode = a[5].AsString();
    bool known = false;
    // LimiterShow looks only at the start and end of the name, so the exact names have to be
    // checked here.
    for (const char* m : {"luma", "luma_grey", "chroma", "chroma_grey"})
      known = known || strcasecmp(mode.c_str(), m) == 0;
    if (!known)
      throw Error("Limiter: show must be \"luma\", \"luma_grey\", \"chroma\" or \"chroma_grey\"");
    if (vi.pixel_type != PixelType::kYUY2 && vi.pixel_type != PixelType::kYV12 &&
        vi.pixel_type != PixelType::kYV24)
      throw Error("Limiter: show needs YUY2, YV12 or YV24");
    return LimiterShow(clip, mode, lo_y, hi_y, lo_c, hi_c);
  }
  auto luma = MakeTable([=](int v) { return std::clamp(v, lo_y, hi_y); });
  auto chroma = MakeTable([=](int v) { return std::clamp(v, lo_c, hi_c); });
  return TableClip(clip, {luma, chroma, chroma});
}

Value MakeRgbAdjust(const Arguments& a) {
  const PClip& clip = a[0].AsClip();
  const VideoInfo& vi = VideoOf(clip, "RGBAdjust");
  if (!IsRGB(vi.pixel_type))
    throw Error("RGBAdjust: requires RGB input");
  // Four entries even for clips without alpha; CurveClip skips those beyond the frame's
  // components.
  std::vector<std::shared_ptr<const Curve>> curves(4);
  // Arguments come as r g b a, biases, gammas; components are stored B G R A.
  const int comp_of[4] = {kCompR, kCompG, kCompB, kCompA};
  for (int i = 0; i < 4; ++i) {
    double mult = a[1 + i].FloatOr(1), bias = a[5 + i].FloatOr(0), gamma = a[9 + i].FloatOr(1);
    if (gamma <= 0)
      throw Error("RGBAdjust: gammas must be positive");
    curves[comp_of[i]] = MakeCurve([=](int v) {
      // The bias is in byte levels and is added after the multiplication. For v = 50, r = 2, bias
      // 10 and gamma 2 the sum is 110, and the square root of 110 / 255 times 255 is about 167.5.
      return 255 * std::pow(std::clamp((v * mult + bias) / 255, 0.0, 1.0), 1 / gamma);
    });
  }
  PClip adjusted = CurveClip(clip, curves, a[14].BoolOr(false));
  if (!a[13].BoolOr(false))
    return adjusted;
  // analyze: each channel's average, minimum and maximum after the adjustment.
  return ChangeFrames(adjusted, [](VideoFrame& f, int) {
    static const char* kNames[3] = {"Blue", "Green", "Red"};
    std::vector<std::string> lines;
    std::vector<Component> comps = ComponentsOf(f.Type());
    // Runs backwards through the stored B G R order to list red first. Alpha is not reported.
    for (int c = 2; c >= 0; --c) {
      ConstView v(f, comps[c]);
      int lo = 255, hi = 0;
      for (int y = 0; y < v.Height(); ++y)
        for (int x = 0; x < v.Width(); ++x)
          lo = std::min<int>(lo, v.At(x, y)), hi = std::max<int>(hi, v.At(x, y));
      char line[80];
      std::snprintf(line, sizeof line, "%-5s avg %7.2f min %3d max %3d", kNames[c],
                    PlaneMean(f, comps[c]), lo, hi);
      lines.push_back(line);
    }
    DrawText(f, lines, TextStyle{0, 0, 7, 1, 0xFFFF00, 0});
  });
}

}  // namespace

// The functions above read their arguments by position, with the clip as 0, so inserting a
// parameter in one of these strings shifts every index after it.
void RegisterLevels(FunctionTable& table) {
  table.Add("Levels", "cifiii[coring]b[dither]b", [](const Arguments& a, Environment&) {
    return MakeLevels(a[0].AsClip(), a[1].AsInt(), a[2].AsFloat(), a[3].AsInt(), a[4].AsInt(),
                      a[5].AsInt(), a[6].BoolOr(true), a[7].BoolOr(false));
  });
  table.Add("ColorYUV",
            "c[gain_y]f[off_y]f[gamma_y]f[cont_y]f[gain_u]f[off_u]f[gamma_u]f[cont_u]f[gain_v]f"
            "[off_v]f[gamma_v]f[cont_v]f[levels]s[opt]s[showyuv]b[analyze]b[autowhite]b"
            "[autogain]b[conditional]b",
            MakeColorYuv);
  table.Add("Tweak",
            "c[hue]f[sat]f[bright]f[cont]f[coring]b[sse]b[startHue]f[endHue]f[maxSat]f[minSat]f"
            "[interp]f[dither]b",
            [](const Arguments& a, Environment&) { return MakeTweak(a); });
  for (const char* name : {"Greyscale", "Grayscale"}) {
    table.Add(name, "c[matrix]s", [](const Arguments& a, Environment&) {
      return MakeGreyscale(a[0].AsClip(), a[1].StringOr(""));
    });
  }
  table.Add("Invert", "c[channels]s",
            [](const Arguments& a, Environment&) { return MakeInvert(a[0].AsClip(), a[1]); });
  table.Add("Limiter", "c[min_luma]i[max_luma]i[min_chroma]i[max_chroma]i[show]s",
            [](const Arguments& a, Environment&) { return MakeLimiter(a); });
  table.Add("RGBAdjust",
            "c[r]f[g]f[b]f[a]f[rb]f[gb]f[bb]f[ab]f[rg]f[gg]f[bg]f[ag]f[analyze]b[dither]b",
            [](const Arguments& a, Environment&) { return MakeRgbAdjust(a); });
}

}  // namespace avs
