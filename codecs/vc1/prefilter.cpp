#include "codecs/vc1/prefilter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vantrel::vc1 {

namespace {

// The lines of a plane counted inward from one side: rows from the top or bottom, columns
// from the left or right.
struct SideLines {
  const PlaneRef& plane;
  bool columns;
  bool far;  // bottom or right

  int Count() const { return columns ? plane.width : plane.height; }
  int Length() const { return columns ? plane.height : plane.width; }
  uint8_t& At(int k, int i) const {
    const int line = far ? Count() - 1 - k : k;
    return columns ? plane.Row(i)[line] : plane.Row(line)[i];
  }
  // The median of the absolute differences of two lines, in samples: an object that ends
  // near the side changes part of a line, blanking or garbage the whole of it.
  int Difference(int a, int b) const {
    int histogram[256] = {};
    for (int i = 0; i < Length(); ++i)
      ++histogram[std::abs(At(a, i) - At(b, i))];
    int seen = 0;
    for (int d = 0; d < 256; ++d) {
      seen += histogram[d];
      if (2 * seen > Length())
        return d;
    }
    return 255;
  }
};

// A side needs the noisy lines, the good line after them and three pairs of lines further in
// that show how much neighbouring lines of this picture differ.
constexpr int kLinesNeeded = 2 * (kMaxEdgeLines + 4);

int NoisyLines(const SideLines& side) {
  if (side.Count() < kLinesNeeded)
    return 0;
  int inner[3];
  for (int i = 0; i < 3; ++i)
    inner[i] = side.Difference(kMaxEdgeLines + i, kMaxEdgeLines + i + 1);
  std::sort(inner, inner + 3);
  // Well above the picture's own line-to-line change, and more than an object's edge across
  // part of a line moves the median.
  const int limit = 2 * inner[1] + 20;
  for (int k = kMaxEdgeLines - 1; k >= 0; --k) {
    if (side.Difference(k, k + 1) > limit)
      return k + 1;
  }
  return 0;
}

void CopyInward(const SideLines& side, int lines) {
  lines = std::min(lines, side.Count() - 1);
  for (int k = 0; k < lines; ++k) {
    for (int i = 0; i < side.Length(); ++i)
      side.At(k, i) = side.At(lines, i);
  }
}

int Median3(int x, int y, int z) {
  return std::max(std::min(x, y), std::min(std::max(x, y), z));
}

// The smallest of a, b, c, d is at most second of the five and the largest at least fourth:
// without them, the median is that of the three left.
int Median5(int a, int b, int c, int d, int e) {
  return Median3(std::max(std::min(a, b), std::min(c, d)), std::min(std::max(a, b), std::max(c, d)),
                 e);
}

// Samples are blended towards the previous frame the more the closer they are to it.
void TemporalAverage(const PlaneRef& plane, const uint8_t* previous, int threshold) {
  for (int y = 0; y < plane.height; ++y) {
    uint8_t* row = plane.Row(y);
    const uint8_t* prev = previous + static_cast<std::ptrdiff_t>(y) * plane.stride;
    for (int x = 0; x < plane.width; ++x) {
      const int d = row[x] - prev[x];
      const int a = std::abs(d);
      if (a < threshold)
        row[x] = static_cast<uint8_t>(prev[x] + d * (threshold + a) / (2 * threshold));
    }
  }
}

// The sample averaged with those of its eight neighbours within `threshold` of it, and that
// mean averaged with the sample again. 65536 / n saves a division per sample.
class SmallDifferenceMean {
 public:
  SmallDifferenceMean(int centre, int threshold) : centre_(centre), threshold_(threshold) {}
  void Take(int v) {
    if (std::abs(v - centre_) < threshold_) {
      sum_ += v;
      ++count_;
    }
  }
  uint8_t Result() const {
    static constexpr int kInverse[10] = {0,     65536, 32768, 21845, 16384,
                                         13107, 10923, 9362,  8192,  7282};
    const int mean = (sum_ * kInverse[count_] + 32768) >> 16;
    return static_cast<uint8_t>((centre_ + mean + 1) / 2);
  }

 private:
  int centre_;
  int threshold_;
  int sum_ = centre_;
  int count_ = 1;
};

void SpatialSmooth(const PlaneRef& plane, int threshold) {
  const std::vector<uint8_t> copy(plane.data,
                                  plane.data + static_cast<size_t>(plane.stride) * plane.height);
  auto row = [&](int y) { return copy.data() + static_cast<size_t>(y) * plane.stride; };
  for (int y = 0; y < plane.height; ++y) {
    const uint8_t* rows[3] = {row(std::max(y - 1, 0)), row(y),
                              row(std::min(y + 1, plane.height - 1))};
    const bool top = y == 0;
    const bool bottom = y == plane.height - 1;
    uint8_t* out = plane.Row(y);
    for (int x = 0; x < plane.width; ++x) {
      SmallDifferenceMean mean(rows[1][x], threshold);
      const int left = x - (x > 0);
      const int right = x + (x + 1 < plane.width);
      // Neighbours beyond the plane are left out rather than repeated.
      for (int r = 0; r < 3; ++r) {
        if ((r == 0 && top) || (r == 2 && bottom))
          continue;
        if (left != x)
          mean.Take(rows[r][left]);
        if (r != 1)
          mean.Take(rows[r][x]);
        if (right != x)
          mean.Take(rows[r][right]);
      }
      out[x] = mean.Result();
    }
  }
}

// Noise of a few levels is what a capture adds; chroma carries less of it.
constexpr int kLumaNoise = 8;
constexpr int kChromaNoise = 6;

}  // namespace

EdgeLines FindNoisyEdges(const PlaneRef& luma) {
  EdgeLines lines;
  lines.top = NoisyLines({luma, false, false});
  lines.bottom = NoisyLines({luma, false, true});
  lines.left = NoisyLines({luma, true, false});
  lines.right = NoisyLines({luma, true, true});
  return lines;
}

void ReplaceEdgeLines(const PlaneRef& plane, const EdgeLines& lines) {
  CopyInward({plane, false, false}, lines.top);
  CopyInward({plane, false, true}, lines.bottom);
  CopyInward({plane, true, false}, lines.left);
  CopyInward({plane, true, true}, lines.right);
}

void MedianFilter(const PlaneRef& plane) {
  if (plane.width < 2 || plane.height < 2)
    return;
  // Neighbours beyond the plane are mirrored, so that a speck in a corner is outvoted too.
  std::vector<uint8_t> above(plane.Row(1), plane.Row(1) + plane.width);
  std::vector<uint8_t> current(plane.Row(0), plane.Row(0) + plane.width);
  for (int y = 0; y < plane.height; ++y) {
    const uint8_t* below = y + 1 < plane.height ? plane.Row(y + 1) : above.data();
    uint8_t* out = plane.Row(y);
    for (int x = 0; x < plane.width; ++x) {
      const int left = x > 0 ? x - 1 : 1;
      const int right = x + 1 < plane.width ? x + 1 : plane.width - 2;
      out[x] = static_cast<uint8_t>(
          Median5(current[x], current[left], current[right], above[x], below[x]));
    }
    // The next row's neighbours are the unfiltered samples.
    if (y + 1 < plane.height) {
      std::swap(above, current);
      current.assign(below, below + plane.width);
    }
  }
}

void DenoisePlane(const PlaneRef& plane, const uint8_t* previous, int threshold) {
  if (previous != nullptr)
    TemporalAverage(plane, previous, threshold);
  SpatialSmooth(plane, threshold);
}

Prefilter::Prefilter(const Settings& s)
    : width_(s.width),
      height_(s.height),
      edges_(s.noisyEdgeRemoval),
      median_(s.medianFilter),
      denoise_(s.denoise) {}

PlaneRef Prefilter::Plane(int c) {
  const int w = c == 0 ? width_ : (width_ + 1) / 2;
  const int h = c == 0 ? height_ : (height_ + 1) / 2;
  return {planes_[c].data(), w, h, w};
}

FrameView Prefilter::Apply(const FrameView& frame) {
  FrameView out;
  for (int c = 0; c < 3; ++c) {
    const int w = c == 0 ? width_ : (width_ + 1) / 2;
    const int h = c == 0 ? height_ : (height_ + 1) / 2;
    planes_[c].resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      std::memcpy(planes_[c].data() + static_cast<size_t>(y) * w,
                  frame.data[c] + static_cast<std::ptrdiff_t>(y) * frame.stride[c], w);
    out.data[c] = planes_[c].data();
    out.stride[c] = w;
  }
  // Garbage lines first, so that the other filters do not spread them inward.
  if (edges_) {
    EdgeLines lines = FindNoisyEdges(Plane(0));
    ReplaceEdgeLines(Plane(0), lines);
    lines = {(lines.top + 1) / 2, (lines.bottom + 1) / 2, (lines.left + 1) / 2,
             (lines.right + 1) / 2};
    ReplaceEdgeLines(Plane(1), lines);
    ReplaceEdgeLines(Plane(2), lines);
  }
  for (int c = 0; c < 3; ++c) {
    if (median_)
      MedianFilter(Plane(c));
    if (denoise_) {
      const bool first = previous_[c].empty();
      DenoisePlane(Plane(c), first ? nullptr : previous_[c].data(),
                   c == 0 ? kLumaNoise : kChromaNoise);
      previous_[c] = planes_[c];
    }
  }
  return out;
}

}  // namespace vantrel::vc1
