// Pictures that show measurements: Histogram (classic, levels, color, color2, luma; the audio
// modes are in audio_scopes) and Compare, and the ShowFiveVersions grid.
#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/filter_clip.h"
#include "platform/avisynth/filters/pixel/audio_scopes.h"
#include "platform/avisynth/filters/pixel/components.h"
#include "platform/avisynth/filters/pixel/text_drawing.h"
#include "platform/avisynth/filters/registration.h"

namespace avs {

namespace {

// Draws measurements of 8-bit samples into copies of the source frames. The register function at
// the end binds each script name to code that checks the formats and then builds a filter clip;
// frames are worked out only when asked for. Histogram adds a panel to the right of the picture
// or, in luma mode, recolours the picture itself. Compare measures one clip against another and
// keeps results between calls, which is why it asks for ordered serving. The version grid copies
// five clips of equal format into one larger frame.
enum class HistogramMode { kClassic, kLevels, kColor, kColor2, kLuma };

// Copies the picture into the top-left of a larger frame whose rest is black (Y 16, C 128).
std::shared_ptr<VideoFrame> Widened(const VideoFrame& src, const VideoInfo& vi) {
  auto out = VideoFrame::Create(vi);
  std::vector<Component> comps = ComponentsOf(vi.pixel_type);
  for (size_t c = 0; c < comps.size(); ++c) {
    // Each plane is walked at its own size, so subsampled chroma needs no separate case.
    MutableView d(*out, comps[c]);
    ConstView s(src, comps[c]);
    for (int y = 0; y < d.Height(); ++y)
      for (int x = 0; x < d.Width(); ++x)
        d.At(x, y) = x < s.Width() && y < s.Height() ? s.At(x, y) : (c == 0 ? 16 : 128);
  }
  return out;
}

// The panel starts at column w, the width of the source, and is 256 columns wide, one for each
// sample value (or each U value in the colour modes). Luma mode has no panel.
class Histogram : public FilterClip {
 public:
  Histogram(PClip child, HistogramMode mode, double factor)
      : FilterClip(std::move(child)), mode_(mode), factor_(factor) {
    if (mode_ != HistogramMode::kLuma)
      vi_.width += 256;
    // Levels uses rows up to 250 and the colour modes need one row for each V value, so a 640 x
    // 200 clip becomes 896 x 256. Classic draws one panel row for each picture row and keeps the
    // height.
    if (mode_ != HistogramMode::kClassic && mode_ != HistogramMode::kLuma)
      vi_.height = std::max(vi_.height, 256);
  }

 protected:
  PVideoFrame Frame(int n) override {
    PVideoFrame src = child_->GetFrame(n);
    const int w = src->Width();
    if (mode_ == HistogramMode::kLuma) {
      std::shared_ptr<VideoFrame> f = CopyFrame(*src);
      std::vector<Component> comps = ComponentsOf(f->Type());
      MutableView y(*f, comps[kCompY]);
      // The product is cut to its low 8 bits, so brightness repeats every 16 levels and a
      // difference of one level shows as 16: 17 gives 272, stored as 16, and 18 gives 32.
      for (int j = 0; j < y.Height(); ++j)
        for (int i = 0; i < y.Width(); ++i)
          y.At(i, j) = static_cast<uint8_t>(y.At(i, j) * 16);
      // Chroma is made neutral so that only the luma pattern shows. A clip with luma alone skips
      // this loop.
      for (size_t c = 1; c < comps.size(); ++c) {
        MutableView v(*f, comps[c]);
        for (int j = 0; j < v.Height(); ++j)
          for (int i = 0; i < v.Width(); ++i)
            v.At(i, j) = 128;
      }
      return f;
    }
    std::shared_ptr<VideoFrame> out = Widened(*src, vi_);
    std::vector<Component> comps = ComponentsOf(vi_.pixel_type);
    MutableView panel(*out, comps[kCompY]);
    if (mode_ == HistogramMode::kClassic) {
      ConstView y(*src, comps[kCompY]);
      for (int j = 0; j < y.Height(); ++j) {
        // The counts start again on each row: a panel row describes only the picture row beside
        // it.
        std::array<int, 256> count{};
        for (int i = 0; i < y.Width(); ++i)
          ++count[y.At(i, j)];
        for (int v = 0; v < 256; ++v) {
          // A value held by a quarter of the row reaches full brightness. With a width of 640, 16
          // samples give 16 * 1020 / 640 = 25 and 160 samples give 255. The floor of 16 below
          // keeps empty columns black.
          const int shade = std::min(255, count[v] * 255 * 4 / std::max(1, w));
          panel.At(w + v, j) = static_cast<uint8_t>(std::max(16, shade));
        }
        // A grey guide line at value 128; a brighter count there is kept.
        panel.At(w + 128, j) = std::max<uint8_t>(panel.At(w + 128, j), 128);
      }
      Tint(*out, w, y.Height());
    } else if (mode_ == HistogramMode::kLevels) {
      // The three planes are stacked at rows 0, 85 and 170. Each takes 80 rows, which leaves a gap
      // of five between them.
      for (int c = 0; c < 3; ++c)
        Bars(*src, comps[c], panel, w, c * 85);
    } else {
      Scope(*src, panel, w);
      // Must follow Scope: the wheel takes panel luma of 16 to mean that no pixel has that colour.
      if (mode_ == HistogramMode::kColor2)
        HueWheel(*out, panel, w);
    }
    return out;
  }

 private:
  // The values outside 16..235 are shown in another colour.
  void Tint(VideoFrame& f, int w, int h) const {
    std::vector<Component> comps = ComponentsOf(f.Type());
    // Without chroma planes there is nothing to tint.
    if (comps.size() < 3)
      return;
    MutableView v(f, comps[kCompV]);
    // Rows are counted in chroma samples but columns in luma pixels, so with subsampling
    // neighbouring columns write the same value to one chroma sample.
    for (int j = 0; j < (h >> comps[kCompV].shift_y); ++j)
      for (int x = w; x < f.Width(); ++x)
        if (x - w < 16 || x - w > 235)
          v.At(x >> comps[kCompV].shift_x, j) = 160;
  }

  // One plane's histogram in 80 rows from `top`, capped at factor % of the samples.
  void Bars(const VideoFrame& src, const Component& c, MutableView& panel, int w, int top) const {
    ConstView v(src, c);
    std::array<int64_t, 256> count{};
    for (int j = 0; j < v.Height(); ++j)
      for (int i = 0; i < v.Width(); ++i)
        ++count[v.At(i, j)];
    // The count that gives a full bar. For a 720 x 480 plane, factor 100 gives 345600 and factor
    // 10 gives 34560; a value with 34560 samples then draws 8 or 80 rows. The lower limit of 1
    // keeps the division valid when the factor is 0.
    const double cap = std::max(1.0, factor_ / 100 * v.Width() * v.Height());
    for (int x = 0; x < 256; ++x) {
      // The fraction is dropped, so a count below 1/80 of the cap draws no row.
      const int bar = static_cast<int>(std::min(1.0, count[x] / cap) * 80);
      // The bar grows upwards from row top + 80; a full one ends at top + 1.
      for (int r = 0; r < bar; ++r)
        panel.At(w + x, top + 80 - r) = 235;
    }
  }

  // U across, V down: where the picture's colours lie.
  void Scope(const VideoFrame& src, MutableView& panel, int w) const {
    std::vector<Component> comps = ComponentsOf(src.Type());
    ConstView u(src, comps[kCompU]), v(src, comps[kCompV]);
    // One counter for each U and V pair, indexed as V * 256 + U.
    std::vector<int> count(256 * 256, 0);
    for (int j = 0; j < u.Height(); ++j)
      for (int i = 0; i < u.Width(); ++i)
        ++count[v.At(i, j) * 256 + u.At(i, j)];
    // Even a single sample must stand out from black, so brightness starts at 65 for a count of 1
    // and reaches its limit of 235 at a count of 171.
    for (int vv = 0; vv < 256; ++vv)
      for (int uu = 0; uu < 256; ++uu)
        if (count[vv * 256 + uu] > 0)
          panel.At(w + uu, vv) = static_cast<uint8_t>(std::min(235, 64 + count[vv * 256 + uu]));
  }

  // The distance from the centre of the wheel, rounded.
  static long OnWheel(int u, int v) { return std::lround(std::hypot(u - 128, v - 128)); }

  // color2: the panel inside and on the hue circle (radius 127 about U = V = 128) shows each
  // position's own colour; the circle is grey where no pixel lies on it, with a white dot every
  // 15 degrees from hue 0 (blue) at U = 255, turning clockwise (towards red at V = 255).
  static void HueWheel(VideoFrame& f, MutableView& panel, int w) {
    std::vector<Component> comps = ComponentsOf(f.Type());
    // Only chroma is written here, so the luma that Scope drew stays and shows through in the
    // colour of its position.
    for (int c : {kCompU, kCompV}) {
      MutableView chroma(f, comps[c]);
      const int sx = comps[c].shift_x, sy = comps[c].shift_y;
      for (int cy = 0; cy < (256 >> sy); ++cy) {
        for (int cx = 0; cx < (256 >> sx); ++cx) {
          // The U and V that this chroma sample stands for: with a shift of 1, cx = 64 covers
          // panel column 128 and so U = 128.
          const int u = cx << sx, v = cy << sy;
          if (OnWheel(u, v) <= 127)
            chroma.At((w >> sx) + cx, cy) = static_cast<uint8_t>(c == kCompU ? u : v);
        }
      }
    }
    for (int v = 0; v < 256; ++v) {
      for (int u = 0; u < 256; ++u) {
        // Scope writes at least 65 where it found a pixel, so this test leaves the trace visible
        // on the circle.
        if (OnWheel(u, v) == 127 && panel.At(w + u, v) == 16)
          panel.At(w + u, v) = 128;
      }
    }
    // The dots come last and replace both circle and trace. V grows downwards, so a positive sine
    // moves down the panel: k = 0 lands on (255, 128) and k = 6 on (128, 255).
    for (int k = 0; k < 24; ++k) {
      const double angle = k * 15 * std::numbers::pi / 180;
      panel.At(w + 128 + static_cast<int>(std::lround(127 * std::cos(angle))),
               128 + static_cast<int>(std::lround(127 * std::sin(angle)))) = 235;
    }
  }

  HistogramMode mode_;
  // A percentage of a plane's samples, read only by Bars.
  double factor_;
};

// Audio modes are tried first. A null result means the name is not one of them, and the search
// goes on in the table of picture modes.
Value MakeHistogram(const PClip& clip, const std::string& mode, double factor, Environment& env) {
  const VideoInfo& vi = VideoOf(clip, "Histogram");
  if (PClip audio = MakeAudioHistogram(clip, mode)) {
    // Its pictures read the audio, which the reader asks for at the same time.
    env.RequireOrderedServing();
    return audio;
  }
  const struct {
    const char* name;
    HistogramMode mode;
  } kModes[] = {{"classic", HistogramMode::kClassic},
                {"levels", HistogramMode::kLevels},
                {"color", HistogramMode::kColor},
                {"color2", HistogramMode::kColor2},
                {"luma", HistogramMode::kLuma}};
  for (const auto& m : kModes) {
    if (strcasecmp(mode.c_str(), m.name) != 0)
      continue;
    const bool planar_chroma = IsPlanar(vi.pixel_type) && vi.pixel_type != PixelType::kY8;
    // Picks the condition for refusal by mode: classic needs YUV, luma needs a planar clip or
    // YUY2, and the rest need planar chroma because they read the U and V planes. Y8 therefore
    // passes in luma mode but not in levels.
    if (m.mode == HistogramMode::kClassic ? !IsYUV(vi.pixel_type)
        : m.mode == HistogramMode::kLuma
            ? !(IsPlanar(vi.pixel_type) || vi.pixel_type == PixelType::kYUY2)
            : !planar_chroma)
      throw Error("Histogram: " + std::string(FormatName(vi.pixel_type)) + " not supported in " +
                  m.name + " mode");
    // A clip of fewer than 256 rows goes on to be grown to 256 only if its chroma has full
    // vertical resolution.
    if ((m.mode == HistogramMode::kColor || m.mode == HistogramMode::kColor2) &&
        vi.pixel_type != PixelType::kYV24 && vi.height < 256 && ChromaShiftY(vi.pixel_type) > 0)
      throw Error("Histogram: color mode needs a picture at least 256 high or a YV24 clip");
    return PClip(std::make_shared<Histogram>(clip, m.mode, factor));
  }
  throw Error("Histogram: Unknown mode \"" + mode + "\"");
}

// ---- Compare

// The differences of the chosen components of two frames.
struct Deviation {
  // Each starts at the opposite end of the 8-bit difference range, so the first sample measured
  // replaces both.
  int lo = 255, hi = -255;
  double sum = 0, abs_sum = 0, sq = 0, count = 0;

  static double Psnr(double sq, double count) {
    // A mean squared error of 1 gives 10 * log10(65025), about 48.13 dB. An error of 0 has no
    // finite value and is reported as 99, as is an empty measurement.
    const double mse = count > 0 ? sq / count : 0;
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
  }
};

// With a graph, the PSNR of the last 64 frames up to the current one (newest in the right-hand
// column, older ones to its left) is plotted as white points, one row per dB from 0 dB on the
// bottom row up to 50 dB (higher values, identical frames too, at 50 dB). Frames not yet seen are
// measured for it, so the picture does not depend on the order of reads.
class Compare : public FilterClip {
 public:
  // The filtered clip becomes the child, so the output takes its size, format and length from that
  // one.
  Compare(PClip filtered, PClip original, std::vector<int> comps, bool graph)
      : FilterClip(std::move(filtered)),
        original_(std::move(original)),
        comps_(std::move(comps)),
        graph_(graph) {}

 protected:
  PVideoFrame Frame(int n) override {
    std::shared_ptr<VideoFrame> out = CopyFrame(*child_->GetFrame(n));
    // Must run before the text and graph are drawn, because the measurement reads the same copy
    // that they draw into.
    const Deviation d = Measure(*out, *original_->GetFrame(n));
    const double psnr = Deviation::Psnr(d.sq, d.count);
    // Stored before Graph runs, so that PsnrOf finds the current frame instead of measuring it
    // again.
    psnr_[n] = psnr;
    // The insertion succeeds only the first time, so reading a frame again does not count it
    // twice.
    if (seen_.insert(n).second) {
      total_sq_ += d.sq;
      total_count_ += d.count;
    }
    // Squared errors are pooled and not the dB values averaged: two frames of equal size with mean
    // squared errors of 0 and 2 give 1 together, about 48.13 dB.
    const double overall = Deviation::Psnr(total_sq_, total_count_);
    char line[6][80];
    std::snprintf(line[0], 80, "Frame: %d", n);
    std::snprintf(line[1], 80, "Minimum Deviation: %d", d.lo);
    std::snprintf(line[2], 80, "Maximum Deviation: %d", d.hi);
    std::snprintf(line[3], 80, "Mean Absolute Deviation: %.4f", d.count ? d.abs_sum / d.count : 0);
    std::snprintf(line[4], 80, "Mean Deviation: %.4f", d.count ? d.sum / d.count : 0);
    std::snprintf(line[5], 80, "PSNR: %.4f  Overall PSNR: %.4f", psnr, overall);
    TextStyle style;
    style.scale = 1;
    DrawText(*out, std::vector<std::string>(line, line + 6), style);
    if (graph_)
      Graph(*out, n);
    return out;
  }

 private:
  static constexpr int kGraphFrames = 64;
  static constexpr int kGraphTopDb = 50;

  Deviation Measure(const VideoFrame& a, const VideoFrame& b) const {
    Deviation d;
    std::vector<Component> all = ComponentsOf(a.Type());
    // Each plane adds as many samples as it has, so in a YV12 clip luma weighs four times as much
    // as either chroma plane.
    for (int c : comps_) {
      ConstView va(a, all[c]), vb(b, all[c]);
      for (int y = 0; y < va.Height(); ++y) {
        for (int x = 0; x < va.Width(); ++x) {
          // Filtered minus original: a positive value means that the filtered sample is the higher
          // one.
          const int v = va.At(x, y) - vb.At(x, y);
          d.lo = std::min(d.lo, v);
          d.hi = std::max(d.hi, v);
          d.sum += v;
          d.abs_sum += std::abs(v);
          d.sq += double(v) * v;
          d.count += 1;
        }
      }
    }
    return d;
  }

  // The PSNR of frame k, from the cache or measured now. It leaves seen_ and the totals alone, so
  // the overall figure covers only frames that were really asked for, with or without the graph.
  double PsnrOf(int k) {
    auto it = psnr_.find(k);
    if (it != psnr_.end())
      return it->second;
    const Deviation d = Measure(*child_->GetFrame(k), *original_->GetFrame(k));
    return psnr_[k] = Deviation::Psnr(d.sq, d.count);
  }

  void Graph(VideoFrame& f, int n) {
    const bool rgb = IsRGB(f.Type());
    std::vector<Component> comps = ComponentsOf(f.Type());
    if (!rgb)
      comps.resize(1);  // luma only
    const int w = f.Width(), h = f.Height();
    // Near the start there are fewer points: frame 10 plots frames 0 to 10.
    for (int k = std::max(0, n - kGraphFrames + 1); k <= n; ++k) {
      // For n = 100 the oldest frame plotted is 37, which falls in column w - 64.
      const int x = w - 1 - (n - k);
      const double db = std::clamp(PsnrOf(k), 0.0, double(kGraphTopDb));
      // 40.4 dB rounds to 40 and lands on row h - 41.
      const int y = h - 1 - static_cast<int>(std::lround(db));
      // A picture narrower than 64 or lower than 51 pixels loses the points that fall outside it.
      if (x < 0 || y < 0)
        continue;
      for (const Component& c : comps)
        MutableView(f, c).At(x, y) = rgb ? 255 : 235;
    }
  }

  PClip original_;
  // Indices into the list that ComponentsOf gives for the clip's type.
  std::vector<int> comps_;
  bool graph_;
  // PSNR by frame number, including frames measured only for the graph; hence the separate seen_.
  std::map<int, double> psnr_;
  std::set<int> seen_;
  double total_sq_ = 0, total_count_ = 0;
};

Value MakeCompare(const Arguments& a) {
  const PClip &f = a[0].AsClip(), &o = a[1].AsClip();
  const VideoInfo& vf = VideoOf(f, "Compare");
  const VideoInfo& vo = VideoOf(o, "Compare");
  if (vf.width != vo.width || vf.height != vo.height || vf.pixel_type != vo.pixel_type)
    throw Error("Compare: Clips must be the same size and color format");
  // An absent or empty logfile is accepted; a name is refused.
  if (!a[3].StringOr("").empty())
    throw Error("Compare: this frame server does not write files");
  const bool rgb = IsRGB(vf.pixel_type);
  std::string channels = a[2].StringOr("");
  if (channels.empty())
    channels = rgb ? "RGB" : vf.pixel_type == PixelType::kY8 ? "Y" : "YUV";
  // A letter's position here must equal its component's index: B is 0 and R is 2.
  const char* order = rgb ? "BGRA" : "YUV";
  std::vector<int> comps;
  const size_t available = ComponentsOf(vf.pixel_type).size();
  for (char ch : channels) {
    const char* at = std::strchr(order, std::toupper(static_cast<unsigned char>(ch)));
    // strchr also matches the terminating zero, so a zero character needs its own test. The last
    // test refuses U on a Y8 clip, which has one component.
    if (at == nullptr || *at == 0 || size_t(at - order) >= available)
      throw Error("Compare: invalid channel '" + std::string(1, ch) + "'");
    // A letter given twice is kept twice, and its plane then counts double in the sums.
    comps.push_back(static_cast<int>(at - order));
  }
  return PClip(std::make_shared<Compare>(f, o, comps, a[4].BoolOr(true)));
}

// ---- ShowFiveVersions: a 3 x 2 grid, the sixth cell black.

class FiveVersions : public FilterClip {
 public:
  // The base class is initialised before the member, so clips[0] is copied before the vector is
  // moved from.
  explicit FiveVersions(std::vector<PClip> clips) : FilterClip(clips[0]), clips_(std::move(clips)) {
    vi_.width *= 3;
    vi_.height *= 2;
  }

 protected:
  PVideoFrame Frame(int n) override {
    // Supplies a frame of the grid's size; the loop below then writes each of the six cells, the
    // first included.
    auto out = Widened(*clips_[0]->GetFrame(n), vi_);
    const VideoInfo& one = clips_[0]->GetVideoInfo();
    std::vector<Component> comps = ComponentsOf(vi_.pixel_type);
    for (int i = 0; i < 6; ++i) {
      PVideoFrame f = i < 5 ? clips_[i]->GetFrame(n) : nullptr;
      for (size_t c = 0; c < comps.size(); ++c) {
        MutableView d(*out, comps[c]);
        // The product is taken before the shift. For 720 x 480 clips, cell 4 starts at luma (720,
        // 480) and, with shifts of 1, at chroma (360, 240).
        const int x0 = (i % 3) * one.width >> comps[c].shift_x;
        const int y0 = (i / 3) * one.height >> comps[c].shift_y;
        const int w = one.width >> comps[c].shift_x, h = one.height >> comps[c].shift_y;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            d.At(x0 + x, y0 + y) = f ? ConstView(*f, comps[c]).At(x, y)
                                     : (c == 0 && !IsRGB(vi_.pixel_type) ? 16
                                        : IsRGB(vi_.pixel_type)          ? 0
                                                                         : 128);
      }
    }
    return out;
  }

 private:
  std::vector<PClip> clips_;
};

}  // namespace

void RegisterAnalysis(FunctionTable& table) {
  // With the default factor of 100, a levels bar is full only when all samples of the plane share
  // one value.
  table.Add("Histogram", "c[mode]s[factor]f", [](const Arguments& a, Environment& env) {
    return MakeHistogram(a[0].AsClip(), a[1].StringOr("classic"), a[2].FloatOr(100.0), env);
  });
  // The overall PSNR counts the frames seen so far.
  table.Add("Compare", "cc[channels]s[logfile]s[show_graph]b",
            [](const Arguments& a, Environment& env) {
              env.RequireOrderedServing();
              return MakeCompare(a);
            });
  table.Add("ShowFiveVersions", "ccccc", [](const Arguments& a, Environment&) {
    std::vector<PClip> clips;
    for (int i = 0; i < 5; ++i)
      clips.push_back(a[i].AsClip());
    const VideoInfo& first = VideoOf(clips[0], "ShowFiveVersions");
    // FiveVersions copies each clip using the first one's dimensions, so size and pixel type must
    // agree before it is built.
    for (const PClip& c : clips) {
      const VideoInfo& vi = VideoOf(c, "ShowFiveVersions");
      if (vi.width != first.width || vi.height != first.height || vi.pixel_type != first.pixel_type)
        throw Error("ShowFiveVersions: video formats don't match");
    }
    return PClip(std::make_shared<FiveVersions>(clips));
  });
}

}  // namespace avs
