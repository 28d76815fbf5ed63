/*
 * Computes test frames sample by sample from sine waves and an integer hash, so a frame depends on
 * the object's settings and the arguments, not on frames drawn before. SyntheticVideo::Frame
 * returns pointers into the object's own planes, which its next call overwrites. WovenVideo
 * therefore draws its two fields from two separate objects and copies their rows into planes of
 * its own. LumaPsnr scores a reconstructed picture against such a view.
 */
#include "tests/vc1/synthetic_video.h"

#include <cstddef>
#include <cstring>

#include <algorithm>
#include <cmath>

namespace vc1test {

namespace {

// Unsigned products wrap by definition, negative coordinates included, so the noise repeats
// exactly from run to run.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

// A background texture sampled at (x, y) in quarter pixels, so that pans can be fractional.
int Background(int qx, int qy, int plane, uint32_t seed) {
  const double x = qx / 4.0;
  const double y = qy / 4.0;
  // The sum stays within 36 (128 - 50 - 30 - 12) and 219 (128 + 50 + 30 + 11). The shift by 3
  // makes grain cells of 8 quarter pixels that move with the pan.
  const double v = 128 + 50 * std::sin(x * 0.09 + plane) * std::cos(y * 0.07) +
                   30 * std::sin((x + y) * 0.031 * (plane + 1)) +
                   static_cast<int>(Hash(qx >> 3, qy >> 3, seed + plane) % 24) - 12;
  return static_cast<int>(v);
}

}  // namespace

bool SyntheticVideo::InFlatMargin(int x, int y) const {
  // Left edge of the last macroblock column, which may be partly outside the picture: width 50
  // gives 48.
  const int lastX = (width_ + 15) / 16 * 16 - 16;
  const int lastY = (height_ + 15) / 16 * 16 - 16;
  return ((flatEdges_ & 1) && x < 16) || ((flatEdges_ & 2) && y < 16) ||
         ((flatEdges_ & 4) && x >= lastX) || ((flatEdges_ & 8) && y >= lastY);
}

vantrel::vc1::FrameView SyntheticVideo::Frame(int n, bool cut) {
  vantrel::vc1::FrameView view;
  const uint32_t seed = cut ? 777u + n : 1u;
  for (int c = 0; c < 3; ++c) {
    const int w = c == 0 ? width_ : (width_ + 1) / 2;
    const int h = c == 0 ? height_ : (height_ + 1) / 2;
    const int scale = c == 0 ? 1 : 2;
    planes_[c].resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // The background pans by (panX / 4, 0.5) luma pixels a frame.
        // After a cut the texture runs the other way, at another scale.
        int v = cut ? Background((y * scale) * 9 + 3 * n, (x * scale) * 7, 2 - c, seed)
                    : Background((x * scale) * 4 + panX_ * n, (y * scale) * 4 + 2 * n, c, seed);
        // A bright square with a dark border moves by (-3, 2) pixels a frame.
        const int ox = (x * scale) - (width_ * 2 / 3 - 3 * n);
        const int oy = (y * scale) - (height_ / 4 + 2 * n);
        if (!cut && ox >= 0 && oy >= 0 && ox < 40 && oy < 32) {
          const bool border = ox < 3 || oy < 3 || ox >= 37 || oy >= 29;
          // The grain is hashed from the position inside the square, so it travels with it.
          v = border ? 20 + 10 * c : 220 - 30 * c + static_cast<int>(Hash(ox, oy, 9) % 8);
        }
        // Later layers overwrite earlier ones: the margin covers the square, and the noise covers
        // both.
        if (InFlatMargin(x * scale, y * scale))
          v = 96 + 3 * n + (x + y) * scale / 8;
        const int nx = x * scale - noiseX_;
        const int ny = y * scale - noiseY_;
        if (nx >= 0 && ny >= 0 && nx < noiseSize_ && ny < noiseSize_)
          v = 30 + static_cast<int>(Hash(x, y, 1000u * (c + 1) + static_cast<uint32_t>(n)) % 196);
        // The margin's ramp can outgrow a byte: at n = 60 and x = y = 0 it is 276, which would
        // wrap to 20 without the clamp.
        planes_[c][static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
    }
    view.data[c] = planes_[c].data();
    view.stride[c] = w;
  }
  return view;
}

}  // namespace vc1test

namespace vc1test {

double LumaPsnr(const vantrel::vc1::FrameView& frame, const vantrel::vc1::Picture& recon, int width,
                int height) {
  double sse = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int d = frame.data[0][y * frame.stride[0] + x] - recon.planes[0].At(x, y);
      sse += d * d;
    }
  }
  const double mse = sse / (static_cast<double>(width) * height);
  // An mse of 0 would divide by zero, so identical pictures score 99; an mse of 1 gives about 48.1
  // dB.
  return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

WovenVideo::WovenVideo(int width, int height) : top_(width, height), bottom_(width, height, 23) {
  for (int c = 0; c < 3; ++c) {
    width_[c] = c == 0 ? width : (width + 1) / 2;
    height_[c] = c == 0 ? height : (height + 1) / 2;
    planes_[c].resize(static_cast<size_t>(width_[c]) * height_[c]);
  }
}

vantrel::vc1::FrameView WovenVideo::Frame(int n, bool flashBottom) {
  const vantrel::vc1::FrameView even = top_.Frame(n);
  // With pans of 5 and 23 quarter pixels a frame, the backgrounds at n = 0 are shifted by 0 and
  // 46.
  const vantrel::vc1::FrameView odd = bottom_.Frame(n + 2);
  vantrel::vc1::FrameView out;
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < height_[c]; ++y) {
      const vantrel::vc1::FrameView& from = y % 2 == 0 ? even : odd;
      uint8_t* row = planes_[c].data() + static_cast<size_t>(y) * width_[c];
      if (flashBottom && y % 2 == 1)
        std::memset(row, c == 0 ? 235 : 128, static_cast<size_t>(width_[c]));
      else
        std::memcpy(row, from.data[c] + static_cast<ptrdiff_t>(y) * from.stride[c], width_[c]);
    }
    out.data[c] = planes_[c].data();
    out.stride[c] = width_[c];
  }
  return out;
}

}  // namespace vc1test
