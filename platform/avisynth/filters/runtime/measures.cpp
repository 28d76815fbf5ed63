// The runtime functions that measure frame current_frame of a clip: averages, differences and
// plane statistics.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/pixel/components.h"
#include "platform/avisynth/filters/registration.h"

namespace avs {

namespace {

// Returns the frame number that a runtime script is being run for, read from `current_frame`. A
// value that is not an int gives the error; `function` serves just to name the caller in its text.
int CurrentFrame(Environment& env, const std::string& function) {
  Value n = env.GetVar("current_frame");
  if (!n.IsInt())
    throw Error(function + ": This filter can only be used within ConditionalFilter");
  return n.AsInt();
}

// The components a measure reads: Y, U or V of YUV, or B, G and R of RGB.
std::vector<Component> Measured(const PClip& clip, int plane, bool rgb, const std::string& f) {
  // The checks run before a component is picked, and the measures below call this before they
  // index or loop over samples, so an unsuitable clip ends in an error that names the function.
  const VideoInfo& vi = clip->GetVideoInfo();
  if (!vi.HasVideo())
    throw Error(f + ": the clip has no video");
  std::vector<Component> all = ComponentsOf(vi.pixel_type);
  if (rgb) {
    if (!IsRGB(vi.pixel_type))
      throw Error(f + ": RGB data only");
    // Picks the three colours by index, so a fourth component of a 4-byte format stays out of the
    // measure. `plane` is not used on this branch.
    return {all[kCompB], all[kCompG], all[kCompR]};
  }
  // A YUV format whose component list is too short to hold `plane` is refused here, which keeps
  // the index below in range.
  if (!IsYUV(vi.pixel_type) || plane >= int(all.size()))
    throw Error(f + ": " + FormatName(vi.pixel_type) + " not supported");
  return {all[plane]};
}

// Pools the samples of the given components into one mean, so a component counts by its number of
// samples. The sums are doubles, which hold whole numbers exactly up to 2^53. With no samples the
// result is 0 instead of a division by zero.
double Average(const VideoFrame& f, const std::vector<Component>& comps) {
  double sum = 0, count = 0;
  for (const Component& c : comps) {
    ConstView v(f, c);
    for (int y = 0; y < v.Height(); ++y)
      for (int x = 0; x < v.Width(); ++x)
        sum += v.At(x, y);
    count += double(v.Width()) * v.Height();
  }
  return count > 0 ? sum / count : 0;
}

// Mean absolute difference of the samples at equal positions. The absolute value is taken per
// sample, so changes of +5 and -5 average to 5 and do not cancel. The loop bounds come from `a`
// alone: `b` must have the same size and format, which callers ensure by comparing the two clips
// or by reading both frames from one clip.
double Difference(const VideoFrame& a, const VideoFrame& b, const std::vector<Component>& comps) {
  double sum = 0, count = 0;
  for (const Component& c : comps) {
    ConstView va(a, c), vb(b, c);
    for (int y = 0; y < va.Height(); ++y)
      for (int x = 0; x < va.Width(); ++x)
        sum += std::abs(va.At(x, y) - vb.At(x, y));
    count += double(va.Width()) * va.Height();
  }
  return count > 0 ? sum / count : 0;
}

// Counts how often each of the 256 sample values occurs in one component. `total` receives the
// number of samples, equal to the sum of the bins; PlaneMax, PlaneMin and Median take both and
// need them to match.
std::array<int64_t, 256> Histogram(const VideoFrame& f, const Component& c, int64_t* total) {
  std::array<int64_t, 256> h{};
  ConstView v(f, c);
  for (int y = 0; y < v.Height(); ++y)
    for (int x = 0; x < v.Width(); ++x)
      ++h[v.At(x, y)];
  *total = int64_t{v.Width()} * v.Height();
  return h;
}

// The smallest v with at most `threshold` % of the samples above it.
int PlaneMax(const std::array<int64_t, 256>& h, int64_t total, double threshold) {
  // `allowed` stays fractional. With 1000 samples and a threshold of 1 it is 10: if 255, 254 and
  // 253 occur 4, 5 and 3 times, the running counts 4 and 9 pass, 12 does not, and 253 is returned
  // with 9 samples above it. A threshold of 0 gives the true maximum.
  const double allowed = total * threshold / 100;
  int64_t above = 0;
  for (int v = 255; v > 0; --v) {
    if (above + h[v] > allowed)
      return v;
    above += h[v];
  }
  return 0;
}

// The mirror of PlaneMax: the greatest v with at most `threshold` % of the samples below it. It
// counts upwards from 0, and 255 needs no test because it is what remains when no lower value
// stops the loop.
int PlaneMin(const std::array<int64_t, 256>& h, int64_t total, double threshold) {
  const double allowed = total * threshold / 100;
  int64_t below = 0;
  for (int v = 0; v < 255; ++v) {
    if (below + h[v] > allowed)
      return v;
    below += h[v];
  }
  return 255;
}

// Returns the first value at which at least half of the samples have been seen. For an even count
// this is the lower middle one, not a mean: for 10, 20, 30 and 40, two of four are seen at 20, so
// 20 is returned.
int Median(const std::array<int64_t, 256>& h, int64_t total) {
  int64_t seen = 0;
  for (int v = 0; v < 256; ++v) {
    seen += h[v];
    if (seen * 2 >= total)
      return v;
  }
  return 255;
}

enum class Stat { kMax, kMin, kMedian, kMinMaxDifference };

// Adds four functions for one YUV plane, named by `prefix` and a suffix, such as YPlaneMax. The
// lambdas run long after this call has returned, so they capture copies of the name, the plane and
// the statistic.
void AddPlaneStats(FunctionTable& table, const std::string& prefix, int plane) {
  const struct {
    const char* suffix;
    Stat stat;
  } kStats[] = {{"PlaneMax", Stat::kMax},
                {"PlaneMin", Stat::kMin},
                {"PlaneMedian", Stat::kMedian},
                {"PlaneMinMaxDifference", Stat::kMinMaxDifference}};
  for (const auto& s : kStats) {
    const std::string name = prefix + s.suffix;
    const Stat stat = s.stat;
    table.Add(name, stat == Stat::kMedian ? "c" : "c[threshold]f",
              [=](const Arguments& a, Environment& env) {
                const int n = CurrentFrame(env, name);
                Component c = Measured(a[0].AsClip(), plane, false, name)[0];
                // The median is registered without a threshold parameter, so a[1] must not be read
                // for it. For the others a missing threshold counts as 0, and values outside 0 to
                // 100 are clamped.
                const double threshold =
                    stat == Stat::kMedian ? 0 : std::clamp(a[1].FloatOr(0), 0.0, 100.0);
                int64_t total = 0;
                auto h = Histogram(*a[0].AsClip()->GetFrame(n), c, &total);
                switch (stat) {
                  case Stat::kMax:
                    return Value(PlaneMax(h, total, threshold));
                  case Stat::kMin:
                    return Value(PlaneMin(h, total, threshold));
                  case Stat::kMedian:
                    return Value(Median(h, total));
                  case Stat::kMinMaxDifference:
                    break;
                }
                return Value(PlaneMax(h, total, threshold) - PlaneMin(h, total, threshold));
              });
  }
}

}  // namespace

// Builds the function names from a table of planes: an average where one is named, the difference
// of two clips, the differences from the neighbouring frames and, for YUV planes, the statistics.
// The lambdas copy what they need from the table, which is local to this call.
void RegisterMeasures(FunctionTable& table) {
  const struct {
    const char* average;
    const char* difference;
    const char* prefix;
    int plane;
    bool rgb;
  } kPlanes[] = {{"AverageLuma", "LumaDifference", "Y", kCompY, false},
                 {"AverageChromaU", "ChromaUDifference", "U", kCompU, false},
                 {"AverageChromaV", "ChromaVDifference", "V", kCompV, false},
                 {nullptr, "RGBDifference", "RGB", 0, true}};
  for (const auto& p : kPlanes) {
    const int plane = p.plane;
    const bool rgb = p.rgb;
    if (p.average != nullptr) {
      const std::string name = p.average;
      table.Add(name, "c", [=](const Arguments& a, Environment& env) {
        const int n = CurrentFrame(env, name);
        return Value(
            Average(*a[0].AsClip()->GetFrame(n), Measured(a[0].AsClip(), plane, rgb, name)));
      });
    }
    const std::string diff = p.difference;
    table.Add(diff, "cc", [=](const Arguments& a, Environment& env) {
      const int n = CurrentFrame(env, diff);
      std::vector<Component> comps = Measured(a[0].AsClip(), plane, rgb, diff);
      const VideoInfo &va = a[0].AsClip()->GetVideoInfo(), &vb = a[1].AsClip()->GetVideoInfo();
      // `comps` was derived from the first clip alone. Equal size and pixel type make it valid for
      // the second one too, as Difference requires.
      if (va.width != vb.width || va.height != vb.height || va.pixel_type != vb.pixel_type)
        throw Error(diff + ": the clips must have the same size and pixel type");
      return Value(Difference(*a[0].AsClip()->GetFrame(n), *a[1].AsClip()->GetFrame(n), comps));
    });
    for (int step : {-1, 1}) {
      const std::string name =
          std::string(p.prefix) + (step < 0 ? "DifferenceFromPrevious" : "DifferenceToNext");
      table.Add(name, "c", [=](const Arguments& a, Environment& env) {
        const int n = CurrentFrame(env, name);
        const PClip& clip = a[0].AsClip();
        std::vector<Component> comps = Measured(clip, plane, rgb, name);
        const int other = n + step;
        // The first frame has no previous one and the last has no next one, so the difference
        // there is 0. The checks above have already run, so an unsupported format is still
        // reported at the ends of the clip.
        if (other < 0 || other >= clip->GetVideoInfo().num_frames)
          return Value(0.0);
        return Value(Difference(*clip->GetFrame(n), *clip->GetFrame(other), comps));
      });
    }
    // AddPlaneStats works on one component and asks Measured for YUV, so the RGB row gets no
    // statistics.
    if (!rgb)
      AddPlaneStats(table, p.prefix, plane);
  }
}

}  // namespace avs
