// Restoration and reduction filters: Blur, Sharpen, GeneralConvolution, ReduceBy2,
// HorizontalReduceBy2, VerticalReduceBy2, TemporalSoften, FixBrokenChromaUpsampling and MaskHS.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/filter_clip.h"
#include "platform/avisynth/filters/pixel/components.h"
#include "platform/avisynth/filters/registration.h"
#include "platform/avisynth/picture.h"

namespace avs {

namespace {

// A 3-tap (side, centre, side) pass along one axis of every component, edges clamped.
void ThreeTap(VideoFrame& f, double centre, bool horizontal) {
  // The three weights sum to 1, so a flat area keeps its level. A centre above 1 makes the sides
  // negative, which sharpens: centre 2 gives (-1/2, 2, -1/2).
  const double side = (1 - centre) / 2;
  for (const Component& c : ComponentsOf(f.Type())) {
    MutableView v(f, c);
    const int n = horizontal ? v.Width() : v.Height(), lines = horizontal ? v.Height() : v.Width();
    // Results go back into the frame being read, so each line is copied first. Without the copy,
    // sample i would be computed from an already filtered sample i - 1.
    std::vector<uint8_t> line(n);
    for (int l = 0; l < lines; ++l) {
      for (int i = 0; i < n; ++i)
        line[i] = horizontal ? v.At(i, l) : v.At(l, i);
      for (int i = 0; i < n; ++i) {
        // An end sample stands in for its missing neighbour: at i = 0 the left value is line[0]
        // itself, so the weights still sum to 1 there.
        const double sum = side * line[std::max(i - 1, 0)] + centre * line[i] +
                           side * line[std::min(i + 1, n - 1)];
        (horizontal ? v.At(i, l) : v.At(l, i)) = RoundByte(sum);
      }
    }
  }
}

// Blur and Sharpen both end here, with Sharpen passing negated amounts. A positive amount
// therefore lowers the centre weight and a negative one raises it above 1. The upper limit
// 1.5849625 gives 2^-1.5849625, about 1/3, which is an even average of three samples; the lower
// limit -1 gives a centre of 2.
Value MakeBlur(const PClip& clip, double h, double v, const char* filter, double lowest,
               double highest) {
  VideoOf(clip, filter);
  if (h < lowest || h > highest || v < lowest || v > highest)
    throw Error(std::string(filter) + ": amounts must be from " + std::to_string(lowest) + " to " +
                std::to_string(highest));
  // Blur amounts: a centre weight of 2^-amount, so 1 gives (1/4, 1/2, 1/4).
  const double ch = std::pow(2.0, -h), cv = std::pow(2.0, -v);
  // The weights and amounts are captured by value because the lambda runs for frames requested
  // after this function has returned.
  return ChangeFrames(clip, [=](VideoFrame& f, int) {
    // An amount of 0 means centre 1 and sides 0, a pass that would change nothing, so it is
    // skipped.
    if (h != 0)
      ThreeTap(f, ch, true);
    // The vertical pass reads what the horizontal pass wrote, already rounded to bytes.
    if (v != 0)
      ThreeTap(f, cv, false);
  });
}

// Halves one or both axes with (1/4, 1/2, 1/4) on the even samples, edges clamped.
class ReduceBy2 : public FilterClip {
 public:
  // Only the size in vi_ changes, so source and output share one pixel type and one component
  // list. Halving rounds down: a width of 5 becomes 2, and the last output column then reads
  // source columns 1 to 3, leaving column 4 out.
  ReduceBy2(PClip child, bool horizontal, bool vertical)
      : FilterClip(std::move(child)), h_(horizontal), v_(vertical) {
    if (h_)
      vi_.width /= 2;
    if (v_)
      vi_.height /= 2;
  }

 protected:
  PVideoFrame Frame(int n) override {
    PVideoFrame src = child_->GetFrame(n);
    auto out = VideoFrame::Create(vi_);
    for (const Component& c : ComponentsOf(vi_.pixel_type)) {
      ConstView s(*src, c);
      MutableView d(*out, c);
      // Taps that fall outside the picture repeat the nearest edge sample. Column 0 needs this,
      // since its left tap is at x = -1, and so may the last row or column.
      auto at = [&](int x, int y) {
        return s.At(std::clamp(x, 0, s.Width() - 1), std::clamp(y, 0, s.Height() - 1));
      };
      // Horizontal first, rounded, then vertical, as two passes would.
      auto across = [&](int x, int y) {
        // Adding 2 before the shift rounds to nearest: samples 10, 20, 33 give (10 + 40 + 33 + 2)
        // >> 2 = 21. With h_ off, x is already a source column and is read unchanged.
        return h_ ? (at(2 * x - 1, y) + 2 * at(2 * x, y) + at(2 * x + 1, y) + 2) >> 2 : at(x, y);
      };
      for (int y = 0; y < d.Height(); ++y) {
        for (int x = 0; x < d.Width(); ++x) {
          // With both axes on, each output sample works out three horizontally reduced rows
          // afresh, with no row buffer. The weights sum to 4, so the largest result is (4 * 255 +
          // 2) >> 2 = 255 and the cast to a byte loses nothing.
          d.At(x, y) = static_cast<uint8_t>(
              v_ ? (across(x, 2 * y - 1) + 2 * across(x, 2 * y) + across(x, 2 * y + 1) + 2) >> 2
                 : across(x, y));
        }
      }
    }
    return out;
  }

 private:
  bool h_, v_;
};

Value MakeReduce(const PClip& clip, bool h, bool v, const char* filter) {
  const VideoInfo& vi = VideoOf(clip, filter);
  // The size is tested as it will be after halving, before the filter is built, because a valid
  // source size can halve to one that the pixel type does not allow. A null result means there is
  // no problem.
  if (const char* problem = FrameSizeProblem(h ? vi.width / 2 : vi.width,
                                             v ? vi.height / 2 : vi.height, vi.pixel_type))
    throw Error(std::string(filter) + ": " + problem);
  return PClip(std::make_shared<ReduceBy2>(clip, h, v));
}

// Arguments arrive in the order of the registered signature: clip, bias, matrix, divisor, auto.
Value MakeGeneralConvolution(const Arguments& a) {
  const PClip& clip = a[0].AsClip();
  if (VideoOf(clip, "GeneralConvolution").pixel_type != PixelType::kRGB32)
    throw Error("GeneralConvolution: requires RGB32 input");
  // The default matrix has a single 1 in the middle, so the picture passes through unchanged apart
  // from bias and divisor.
  std::istringstream words(a[2].StringOr("0 0 0 0 1 0 0 0 0"));
  std::vector<int> k;
  for (std::string w; words >> w;) {
    char* end = nullptr;
    const long v = std::strtol(w.c_str(), &end, 10);
    // Parsing must reach the end of the word, so "1.5" is refused because strtol stops at the
    // point. The size limit keeps the later int product in range: 1000000 * 255 = 255000000.
    if (*end != 0 || std::abs(v) > 1000000)
      throw Error("GeneralConvolution: the matrix holds \"" + w + "\", not an integer");
    k.push_back(static_cast<int>(v));
  }
  if (k.size() != 9 && k.size() != 25)
    throw Error("GeneralConvolution: the matrix must have 9 or 25 numbers");
  // half is the distance from the centre tap to the matrix edge: 1 for 3 x 3, 2 for 5 x 5.
  const int size = k.size() == 9 ? 3 : 5, half = size / 2;
  double sum = 0;
  for (int v : k)
    sum += v;
  const double divisor = a[3].FloatOr(1.0);
  if (divisor == 0)
    throw Error("GeneralConvolution: divisor must not be 0");
  // With auto on, the matrix sum is divided out as well as the divisor: nine ones with divisor 1
  // give a scale of 1/9, which keeps brightness. A matrix that sums to 0, such as an edge
  // detector, is scaled by the divisor alone, which avoids dividing by zero.
  const double scale = 1.0 / ((a[4].BoolOr(true) && sum != 0 ? sum : 1) * divisor);
  const double bias = a[1].IntOr(0);
  return ChangeFrames(clip, [=](VideoFrame& f, int) {
    // Neighbours must be read unfiltered, so the loops read this copy while they overwrite f.
    const std::shared_ptr<VideoFrame> src = CopyFrame(f);
    std::vector<Component> comps = ComponentsOf(f.Type());
    // Only the three colour components are filtered; the fourth, alpha, stays as it came.
    for (int c = 0; c < 3; ++c) {
      ConstView s(*src, comps[c]);
      MutableView d(f, comps[c]);
      for (int y = 0; y < d.Height(); ++y) {
        for (int x = 0; x < d.Width(); ++x) {
          double acc = 0;
          for (int j = 0; j < size; ++j)
            for (int i = 0; i < size; ++i)
              acc += k[j * size + i] * s.At(std::clamp(x + i - half, 0, s.Width() - 1),
                                            std::clamp(y + j - half, 0, s.Height() - 1));
          // The bias is added after scaling, so it counts in output levels and is not affected by
          // the divisor.
          d.At(x, y) = RoundByte(acc * scale + bias);
        }
      }
    }
  });
}

// Averages each sample with the samples at the same place in frames up to radius_ away, taking
// only those within a threshold of the centre frame's value. Still areas lose noise, while samples
// that change a lot between frames are left out of the mean.
class TemporalSoften : public FilterClip {
 public:
  TemporalSoften(PClip child, int radius, int luma, int chroma, int scenechange)
      : FilterClip(std::move(child)),
        radius_(radius),
        luma_(luma),
        chroma_(chroma),
        scenechange_(scenechange) {}

 protected:
  PVideoFrame Frame(int n) override {
    PVideoFrame centre = child_->GetFrame(n);
    std::vector<PVideoFrame> others;
    std::vector<Component> comps = ComponentsOf(vi_.pixel_type);
    // Positions before the first or after the last frame are dropped, not replaced by a repeated
    // frame: at frame 0 with radius 2, only frames 1 and 2 join the centre.
    for (int d = -radius_; d <= radius_; ++d) {
      const int m = n + d;
      if (d == 0 || m < 0 || m >= vi_.num_frames)
        continue;
      PVideoFrame f = child_->GetFrame(m);
      // A frame whose first component differs too much on average is left out whole. Each frame is
      // judged against the centre alone, so one beyond a rejected frame can still be used. A
      // scenechange of 0 turns the test off, and RGB clips skip it.
      if (scenechange_ > 0 && !IsRGB(vi_.pixel_type) &&
          MeanDifference(*centre, *f, comps[0]) > scenechange_)
        continue;
      others.push_back(f);
    }
    std::shared_ptr<VideoFrame> out = CopyFrame(*centre);
    for (size_t c = 0; c < comps.size(); ++c) {
      // For RGB, the luma threshold serves every component, and the chroma threshold has no
      // effect.
      const int threshold = c == 0 || IsRGB(vi_.pixel_type) ? luma_ : chroma_;
      ConstView s(*centre, comps[c]);
      MutableView d(*out, comps[c]);
      std::vector<ConstView> views;
      for (const PVideoFrame& f : others)
        views.emplace_back(*f, comps[c]);
      for (int y = 0; y < d.Height(); ++y) {
        for (int x = 0; x < d.Width(); ++x) {
          const int v = s.At(x, y);
          // The centre sample is counted from the start, so count is at least 1 and the division
          // below cannot be by zero.
          int sum = v, count = 1;
          for (const ConstView& o : views) {
            const int w = o.At(x, y);
            // The comparison is with the centre value, not the running mean, so frame order does
            // not matter. With centre 100, threshold 5 and neighbours 104, 97 and 120, the last is
            // left out and the result is (301 + 1) / 3 = 100.
            if (std::abs(w - v) <= threshold) {
              sum += w;
              ++count;
            }
          }
          d.At(x, y) = static_cast<uint8_t>((sum + count / 2) / count);
        }
      }
    }
    return out;
  }

 private:
  // The mean absolute difference per sample, from 0 to 255, so the scenechange limit is on that
  // same scale whatever the picture size.
  static double MeanDifference(const VideoFrame& a, const VideoFrame& b, const Component& c) {
    ConstView va(a, c), vb(b, c);
    double sum = 0;
    for (int y = 0; y < va.Height(); ++y)
      for (int x = 0; x < va.Width(); ++x)
        sum += std::abs(va.At(x, y) - vb.At(x, y));
    return sum / (double(va.Width()) * va.Height());
  }

  int radius_, luma_, chroma_, scenechange_;
};

// The hue and saturation test of Tweak's selective ranges, as a Y8 mask.
Value MakeMaskHs(const Arguments& a) {
  const PClip& clip = a[0].AsClip();
  const VideoInfo& in = VideoOf(clip, "MaskHS");
  // The test reads U and V, which RGB and Y8 clips do not have.
  if (!IsYUV(in.pixel_type) || in.pixel_type == PixelType::kY8)
    throw Error(std::string("MaskHS: ") + FormatName(in.pixel_type) + " not supported");
  const double start = a[1].FloatOr(0), end = a[2].FloatOr(360);
  // The limits are scaled to distances in the U, V plane: the default 150 becomes 178.5. The
  // farthest pair, U = V = 0, lies about 181.0 from the centre, so the default leaves out that
  // extreme corner.
  const double max_sat = a[3].FloatOr(150) * 1.19, min_sat = a[4].FloatOr(0) * 1.19;
  const bool coring = a[5].BoolOr(false);
  if (min_sat >= max_sat)
    throw Error("MaskHS: MinSat must be less than MaxSat");
  VideoInfo vi = in;
  vi.pixel_type = PixelType::kY8;
  auto source = clip;
  class Mask : public FilterClip {
   public:
    Mask(PClip c, VideoInfo vi, std::vector<uint8_t> table)
        : FilterClip(std::move(c)), table_(std::move(table)) {
      // Replaces the description taken from the child, so the clip reports Y8 and Frame creates Y8
      // output of the same size.
      vi_ = vi;
    }

   protected:
    PVideoFrame Frame(int n) override {
      PVideoFrame src = child_->GetFrame(n);
      auto out = VideoFrame::Create(vi_);
      // The component list comes from the source frame, since vi_ describes the Y8 mask and has no
      // U or V.
      std::vector<Component> comps = ComponentsOf(src->Type());
      ConstView u(*src, comps[kCompU]), v(*src, comps[kCompV]);
      MutableView d(*out, ComponentsOf(PixelType::kY8)[0]);
      // The mask has full luma resolution, so the shifts find the chroma sample covering each
      // pixel: with a shift of 1, x = 4 and x = 5 both read chroma column 2. The index order, U *
      // 256 + V, must match the loop that fills the table.
      for (int y = 0; y < d.Height(); ++y)
        for (int x = 0; x < d.Width(); ++x)
          d.At(x, y) = table_[u.At(x >> comps[kCompU].shift_x, y >> comps[kCompU].shift_y) * 256 +
                              v.At(x >> comps[kCompV].shift_x, y >> comps[kCompV].shift_y)];
      return out;
    }

   private:
    std::vector<uint8_t> table_;
  };
  // One entry for each U, V pair, filled once here so that a frame costs a lookup per pixel
  // instead of an arctangent and a square root.
  std::vector<uint8_t> table(65536);
  for (int u = 0; u < 256; ++u) {
    for (int v = 0; v < 256; ++v) {
      const double cu = u - 128, cv = v - 128;
      // Hue is the angle of (U, V) around the neutral point 128, 128. atan2 gives -180 to 180, and
      // negative angles are moved up by 360: U = 128, V = 28 gives -90, then 270. Neutral grey
      // gets hue 0 and saturation 0.
      double hue = std::atan2(cv, cu) * 180 / M_PI;
      if (hue < 0)
        hue += 360;
      // When start is not below end, the range wraps through 0: from 330 to 30 accepts both 350
      // and 10. Equal limits accept every hue.
      const bool hue_in = start < end ? hue >= start && hue <= end : hue >= start || hue <= end;
      const double sat = std::sqrt(cu * cu + cv * cv);
      const bool in_range = hue_in && sat >= min_sat && sat <= max_sat;
      table[u * 256 + v] = in_range ? (coring ? 235 : 255) : (coring ? 16 : 0);
    }
  }
  return PClip(std::make_shared<Mask>(source, vi, table));
}

}  // namespace

// In the signatures, letters give the argument types and bracketed names mark optional ones. The
// lambdas read arguments by position, so a change to a signature means renumbering the a[]
// indexes.
void RegisterRestoration(FunctionTable& table) {
  // The vertical amount defaults to the horizontal one. MMX is accepted and not read.
  table.Add("Blur", "cf[]f[MMX]b", [](const Arguments& a, Environment&) {
    const double h = a[1].AsFloat();
    return MakeBlur(a[0].AsClip(), h, a[2].FloatOr(h), "Blur", -1.0, 1.5849625);
  });
  // Sharpening is blurring by a negated amount: Sharpen(1) passes -1, for a centre weight of 2 and
  // sides of -1/2.
  table.Add("Sharpen", "cf[]f[MMX]b", [](const Arguments& a, Environment&) {
    const double h = a[1].AsFloat();
    return MakeBlur(a[0].AsClip(), -h, -a[2].FloatOr(h), "Sharpen", -1.0, 1.5849625);
  });
  table.Add("ReduceBy2", "c", [](const Arguments& a, Environment&) {
    return MakeReduce(a[0].AsClip(), true, true, "ReduceBy2");
  });
  table.Add("HorizontalReduceBy2", "c", [](const Arguments& a, Environment&) {
    return MakeReduce(a[0].AsClip(), true, false, "HorizontalReduceBy2");
  });
  table.Add("VerticalReduceBy2", "c", [](const Arguments& a, Environment&) {
    return MakeReduce(a[0].AsClip(), false, true, "VerticalReduceBy2");
  });
  table.Add("GeneralConvolution", "c[bias]i[matrix]s[divisor]f[auto]b",
            [](const Arguments& a, Environment&) { return MakeGeneralConvolution(a); });
  // The mode argument is accepted and not read.
  table.Add("TemporalSoften", "ciii[scenechange]i[mode]i", [](const Arguments& a, Environment&) {
    const PClip& clip = a[0].AsClip();
    const VideoInfo& vi = VideoOf(clip, "TemporalSoften");
    if (vi.pixel_type == PixelType::kRGB24)
      throw Error("TemporalSoften: RGB24 not supported");
    const int radius = a[1].AsInt();
    // A radius of 7 means up to 15 source frames are requested for each output frame.
    if (radius < 0 || radius > 7)
      throw Error("TemporalSoften: radius must be from 0 to 7");
    return Value(PClip(
        std::make_shared<TemporalSoften>(clip, radius, a[2].AsInt(), a[3].AsInt(), a[4].IntOr(0))));
  });
  table.Add("FixBrokenChromaUpsampling", "c", [](const Arguments& a, Environment&) {
    const PClip& clip = a[0].AsClip();
    if (VideoOf(clip, "FixBrokenChromaUpsampling").pixel_type != PixelType::kYUY2)
      throw Error("FixBrokenChromaUpsampling: YUY2 data only");
    return ChangeFrames(clip, [](VideoFrame& f, int) {
      std::vector<Component> comps = ComponentsOf(f.Type());
      for (int c : {kCompU, kCompV}) {
        MutableView v(f, comps[c]);
        // In each group of four chroma rows the middle two trade places: 1 with 2, 5 with 6, and
        // so on. Luma is untouched. The y + 1 bound leaves a last row without a partner alone:
        // with 6 rows, row 5 stays.
        for (int y = 1; y + 1 < v.Height(); y += 4)
          for (int x = 0; x < v.Width(); ++x)
            std::swap(v.At(x, y), v.At(x, y + 1));
      }
    });
  });
  table.Add("MaskHS", "c[startHue]f[endHue]f[maxSat]f[minSat]f[coring]b",
            [](const Arguments& a, Environment&) { return MakeMaskHs(a); });
}

}  // namespace avs
