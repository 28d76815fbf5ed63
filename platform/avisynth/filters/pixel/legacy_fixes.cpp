// Old capture fixes and oddities: SkewRows, PeculiarBlend, FixLuminance and SpatialSoften.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/filter_clip.h"
#include "platform/avisynth/filters/pixel/components.h"
#include "platform/avisynth/filters/registration.h"

namespace avs {

namespace {

void RequireYuy2(const PClip& clip, const char* filter) {
  if (VideoOf(clip, filter).pixel_type != PixelType::kYUY2)
    throw Error(std::string(filter) + ": requires YUY2 input");
}

// The rows, joined in memory order (bottom row first for RGB), cut again at width + skew; the
// last row is padded with grey.
class SkewRows : public FilterClip {
 public:
  SkewRows(PClip child, int skew) : FilterClip(std::move(child)) {
    const VideoInfo& in = child_->GetVideoInfo();
    vi_.width = in.width + skew;
    // Rounds up, so a partly filled last row still gets a row. For 100x10 and skew -1 the width is
    // 99 and the height (1000 + 98) / 99 = 11. RegisterLegacyFixes makes the same calculation in
    // 64 bits and checks its limits before constructing, so the values fit an int here.
    vi_.height = static_cast<int>((int64_t{in.height} * in.width + vi_.width - 1) / vi_.width);
  }

 protected:
  PVideoFrame Frame(int n) override {
    PVideoFrame src = child_->GetFrame(n);
    const int bpp = BytesPerPixel(vi_.pixel_type);
    const bool bottom_up = IsRGB(vi_.pixel_type);
    std::vector<uint8_t> stream;
    for (int r = 0; r < src->Height(); ++r) {
      const int y = bottom_up ? src->Height() - 1 - r : r;
      const uint8_t* row = src->Data(0) + size_t(y) * src->Pitch(0);
      // Copies RowSize bytes, not Pitch, so that alignment padding between rows does not enter the
      // joined stream.
      stream.insert(stream.end(), row, row + src->RowSize(0));
    }
    auto out = VideoFrame::Create(vi_);
    const size_t row_bytes = size_t(vi_.width) * bpp;
    // The rounded-up height holds at least as many pixels as the source, so this can only lengthen
    // the stream. In the 100x10 example 11 * 99 = 1089 pixels are needed and 1000 exist, so 89 are
    // padding. For RGB the last row in stream order is y = 0, so the grey lands there.
    stream.resize(row_bytes * vi_.height, 128);
    for (int r = 0; r < vi_.height; ++r) {
      const int y = bottom_up ? vi_.height - 1 - r : r;
      std::memcpy(out->Data(0) + size_t(y) * out->Pitch(0), stream.data() + r * row_bytes,
                  row_bytes);
    }
    return out;
  }
};

// Rows above cutoff - 30 from the next frame, rows from cutoff on from this one, and a linear
// blend between.
class PeculiarBlend : public FilterClip {
 public:
  PeculiarBlend(PClip child, int cutoff) : FilterClip(std::move(child)), cutoff_(cutoff) {}

 protected:
  PVideoFrame Frame(int n) override {
    std::shared_ptr<VideoFrame> out = CopyFrame(*child_->GetFrame(n));
    PVideoFrame next = child_->GetFrame(n + 1);
    for (int y = 0; y < std::min(cutoff_, vi_.height); ++y) {
      // With cutoff 100, row 70 and those before it get 30 (wholly the next frame), row 85 gets 15
      // (an even mix) and row 99 gets 1. A cutoff of 0 or less leaves the loop empty and the frame
      // unchanged.
      const int weight = std::clamp(cutoff_ - y, 0, 30);  // of 30 from the next frame
      uint8_t* d = out->Data(0) + size_t(y) * out->Pitch(0);
      const uint8_t* s = next->Data(0) + size_t(y) * next->Pitch(0);
      for (int x = 0; x < out->RowSize(0); ++x)
        d[x] = static_cast<uint8_t>((s[x] * weight + d[x] * (30 - weight) + 15) / 30);
    }
    return out;
  }

 private:
  int cutoff_;
};

// Averages each pixel with the pixels within `radius` whose luma and chroma are close to its own.
class SpatialSoften : public FilterClip {
 public:
  SpatialSoften(PClip child, int radius, int luma, int chroma)
      : FilterClip(std::move(child)), radius_(radius), luma_(luma), chroma_(chroma) {}

 protected:
  PVideoFrame Frame(int n) override {
    PVideoFrame src = child_->GetFrame(n);
    auto out = VideoFrame::Create(vi_);
    const int w = vi_.width, h = vi_.height;
    // Two pixels share one U and one V in YUY2's Y0 U Y1 V layout. For x = 5 luma is byte 10,
    // while the chroma comes from the pair starting at x = 4: U is byte 9 and V byte 11.
    auto at = [&](const VideoFrame& f, int x, int y, int i) {  // i: 0 Y, 1 U, 2 V
      const uint8_t* row = f.Data(0) + size_t(y) * f.Pitch(0);
      return i == 0 ? row[2 * x] : row[(x & ~1) * 2 + (i == 1 ? 1 : 3)];
    };
    for (int y = 0; y < h; ++y) {
      uint8_t* row = out->Data(0) + size_t(y) * out->Pitch(0);
      for (int x = 0; x < w; ++x) {
        int sum[3] = {0, 0, 0}, count = 0;
        const int c[3] = {at(*src, x, y, 0), at(*src, x, y, 1), at(*src, x, y, 2)};
        // Reads come from src and writes go to out, so pixels already averaged never influence
        // later ones. The work grows with the square of the radius: at 16 the window is 33x33, or
        // 1089 pixels for each output pixel.
        for (int dy = -radius_; dy <= radius_; ++dy) {
          for (int dx = -radius_; dx <= radius_; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h)
              continue;
            const int v[3] = {at(*src, nx, ny, 0), at(*src, nx, ny, 1), at(*src, nx, ny, 2)};
            // All three components must be close to the centre pixel, which keeps edges sharp: a
            // pixel across an edge is left out of both sums and count.
            if (std::abs(v[0] - c[0]) > luma_ || std::abs(v[1] - c[1]) > chroma_ ||
                std::abs(v[2] - c[2]) > chroma_)
              continue;
            for (int i = 0; i < 3; ++i)
              sum[i] += v[i];
            ++count;
          }
        }
        row[2 * x] = static_cast<uint8_t>((sum[0] + count / 2) / count);
        // The pair's chroma is written once, from the window centred on its even pixel. The chroma
        // sums of odd pixels are dropped.
        if ((x & 1) == 0) {
          row[2 * x + 1] = static_cast<uint8_t>((sum[1] + count / 2) / count);
          row[2 * x + 3] = static_cast<uint8_t>((sum[2] + count / 2) / count);
        }
      }
    }
    return out;
  }

 private:
  int radius_, luma_, chroma_;
};

}  // namespace

void RegisterLegacyFixes(FunctionTable& table) {
  table.Add("SkewRows", "ci", [](const Arguments& a, Environment&) {
    const PClip& clip = a[0].AsClip();
    const VideoInfo& vi = VideoOf(clip, "SkewRows");
    const PixelType t = vi.pixel_type;
    if (t != PixelType::kRGB24 && t != PixelType::kRGB32 && t != PixelType::kYUY2 &&
        t != PixelType::kY8)
      throw Error(std::string("SkewRows: ") + FormatName(t) + " not supported");
    const int skew = a[1].AsInt();
    // Added in 64 bits because a large skew could overflow an int before the comparison.
    if (int64_t{vi.width} + skew < 1 || int64_t{vi.width} + skew > 16384)
      throw Error("SkewRows: the new width must be from 1 to 16384");
    // An odd width would split a U/V pair between rows, and the next row would start in the middle
    // of a pair.
    if (t == PixelType::kYUY2 && skew % 2 != 0)
      throw Error("SkewRows: YUY2 skew must be even");
    const int64_t width = int64_t{vi.width} + skew;
    const int64_t height = (int64_t{vi.height} * vi.width + width - 1) / width;
    // A strongly negative skew makes the picture very tall: 640x480 cut to a width of 1 would need
    // 307200 rows.
    if (height > 16384)
      throw Error("SkewRows: the picture would be more than 16384 rows high");
    return Value(PClip(std::make_shared<SkewRows>(clip, skew)));
  });
  table.Add("PeculiarBlend", "ci", [](const Arguments& a, Environment&) {
    RequireYuy2(a[0].AsClip(), "PeculiarBlend");
    return Value(PClip(std::make_shared<PeculiarBlend>(a[0].AsClip(), a[1].AsInt())));
  });
  table.Add("FixLuminance", "cii", [](const Arguments& a, Environment&) {
    RequireYuy2(a[0].AsClip(), "FixLuminance");
    const int intercept = a[1].AsInt(), slope = a[2].AsInt();
    if (slope <= 0)
      throw Error("FixLuminance: slope must be greater than 0");
    return ChangeFrames(a[0].AsClip(), [=](VideoFrame& f, int) {
      for (int y = 0; y < f.Height(); ++y) {
        // The amount taken off falls by 1 for every `slope` rows and reaches 0 near row
        // `intercept`. With intercept 100 and slope 10, row 0 loses 10, row 50 loses 5 and rows
        // from 91 on lose nothing. Only the even bytes, luma, are changed below.
        const int lower = std::max(0, (intercept - y) / slope);
        uint8_t* row = f.Data(0) + size_t(y) * f.Pitch(0);
        for (int x = 0; x < f.Width(); ++x)
          row[2 * x] = static_cast<uint8_t>(std::max(0, row[2 * x] - lower));
      }
    });
  });
  table.Add("SpatialSoften", "ciii", [](const Arguments& a, Environment&) {
    RequireYuy2(a[0].AsClip(), "SpatialSoften");
    const int radius = a[1].AsInt();
    if (radius < 0 || radius > 16)
      throw Error("SpatialSoften: radius must be from 0 to 16");
    return Value(
        PClip(std::make_shared<SpatialSoften>(a[0].AsClip(), radius, a[2].AsInt(), a[3].AsInt())));
  });
}

}  // namespace avs
