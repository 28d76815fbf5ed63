/*
 * Turns a picture in packed ARGB, or a single YUV colour, into a frame of a given pixel type. RGB
 * types take the pixels as they are; for the others each pixel goes through RgbToYuv601, luma
 * first and then chroma averaged over each block. PutLuma and PutChroma hide whether samples are
 * interleaved or in planes of their own, so the frame loops need not know the layout.
 * FrameSizeProblem goes with them: the chroma loops divide the size by the block size, so a
 * left-over column or row would get no chroma.
 */
#include "platform/avisynth/picture.h"

#include <algorithm>
#include <cmath>

namespace avs {

namespace {

constexpr double kKr = 0.299;
constexpr double kKb = 0.114;

// Full-range chroma can land just outside a byte: pure blue gives U = 128 + 127.5, which may round
// to 256 and is held at 255.
uint8_t Clamp8(double v) {
  return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

void WriteRgb(const std::vector<uint32_t>& argb, VideoFrame* frame) {
  int bpp = BytesPerPixel(frame->Type());
  for (int y = 0; y < frame->Height(); ++y) {
    uint8_t* row = frame->Data(kPlaneY) + static_cast<size_t>(y) * frame->Pitch(kPlaneY);
    for (int x = 0; x < frame->Width(); ++x) {
      uint32_t c = argb[static_cast<size_t>(y) * frame->Width() + x];
      uint8_t* p = row + x * bpp;
      // Blue goes first in memory, so 0xFF102030 becomes 30 20 10, followed by FF when the type
      // has a fourth byte.
      p[0] = c & 0xFF;
      p[1] = (c >> 8) & 0xFF;
      p[2] = (c >> 16) & 0xFF;
      if (bpp == 4) {
        p[3] = c >> 24;
      }
    }
  }
}

// Plane sample writers for the YUV layouts: packed YUY2 or separate planes.
void PutLuma(VideoFrame* f, int x, int y, uint8_t v) {
  if (f->Type() == PixelType::kYUY2) {
    f->Data(kPlaneY)[static_cast<size_t>(y) * f->Pitch(kPlaneY) + 2 * x] = v;
  } else {
    f->Data(kPlaneY)[static_cast<size_t>(y) * f->Pitch(kPlaneY) + x] = v;
  }
}

// `cx` and `cy` count chroma samples, not pixels. In YUY2 two pixels share the four bytes Y U Y V,
// so cx = 3 writes bytes 13 and 15 of the row. A type with neither that packing nor three planes
// has its chroma dropped.
void PutChroma(VideoFrame* f, int cx, int cy, uint8_t u, uint8_t v) {
  if (f->Type() == PixelType::kYUY2) {
    uint8_t* p = f->Data(kPlaneY) + static_cast<size_t>(cy) * f->Pitch(kPlaneY) + 4 * cx;
    p[1] = u;
    p[3] = v;
  } else if (f->PlaneCount() == 3) {
    f->Data(kPlaneU)[static_cast<size_t>(cy) * f->Pitch(kPlaneU) + cx] = u;
    f->Data(kPlaneV)[static_cast<size_t>(cy) * f->Pitch(kPlaneV) + cx] = v;
  }
}

}  // namespace

YuvColor RgbToYuv601(int r, int g, int b, bool full_range) {
  // `e` is the luma before range scaling. In limited range pure red has e = 76.2, which gives Y =
  // 16 + 65.5 = 81, U = 128 - 37.8 = 90 and V = 128 + 112 = 240.
  double e = kKr * r + (1 - kKr - kKb) * g + kKb * b;
  double y_scale = full_range ? 1.0 : 219.0 / 255.0;
  double c_scale = full_range ? 1.0 : 224.0 / 255.0;
  return YuvColor{Clamp8((full_range ? 0 : 16) + e * y_scale),
                  Clamp8(128 + (b - e) / (2 * (1 - kKb)) * c_scale),
                  Clamp8(128 + (r - e) / (2 * (1 - kKr)) * c_scale)};
}

PVideoFrame FrameFromArgb(const std::vector<uint32_t>& argb, int width, int height, PixelType type,
                          bool full_range) {
  auto frame = std::make_shared<VideoFrame>(width, height, type);
  if (IsRGB(type)) {
    WriteRgb(argb, frame.get());
    return frame;
  }
  auto yuv_at = [&](int x, int y) {
    uint32_t c = argb[static_cast<size_t>(y) * width + x];
    return RgbToYuv601((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, full_range);
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      PutLuma(frame.get(), x, y, yuv_at(x, y).y);
    }
  }
  int sx = 1 << ChromaShiftX(type);
  int sy = 1 << ChromaShiftY(type);
  for (int cy = 0; cy < height / sy; ++cy) {
    for (int cx = 0; cx < width / sx; ++cx) {
      int u = 0;
      int v = 0;
      for (int dy = 0; dy < sy; ++dy) {
        for (int dx = 0; dx < sx; ++dx) {
          YuvColor c = yuv_at(cx * sx + dx, cy * sy + dy);
          u += c.u;
          v += c.v;
        }
      }
      // Adding n / 2 rounds the mean to nearest: a 2x2 block summing to 403 gives 405 / 4 = 101,
      // not 100.
      int n = sx * sy;
      PutChroma(frame.get(), cx, cy, static_cast<uint8_t>((u + n / 2) / n),
                static_cast<uint8_t>((v + n / 2) / n));
    }
  }
  return frame;
}

PVideoFrame SolidYuvFrame(int width, int height, PixelType type, YuvColor color) {
  auto frame = std::make_shared<VideoFrame>(width, height, type);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      PutLuma(frame.get(), x, y, color.y);
    }
  }
  int sx = 1 << ChromaShiftX(type);
  int sy = 1 << ChromaShiftY(type);
  for (int cy = 0; cy < height / sy; ++cy) {
    for (int cx = 0; cx < width / sx; ++cx) {
      PutChroma(frame.get(), cx, cy, color.u, color.v);
    }
  }
  return frame;
}

}  // namespace avs

namespace avs {

const char* FrameSizeProblem(int width, int height, PixelType type) {
  constexpr int kMaxSide = 16384;
  if (width <= 0 || height <= 0) {
    return "width and height must be greater than 0";
  }
  if (width > kMaxSide || height > kMaxSide) {
    return "width and height must be at most 16384";
  }
  // The mask keeps the remainder of a division by the block width: a shift of 2 gives mask 3, and
  // a width of 638 leaves 2 and is refused.
  if ((width & ((1 << ChromaShiftX(type)) - 1)) != 0) {
    return type == PixelType::kYV411 ? "width must be a multiple of 4 for YV411"
                                     : "width must be even for this pixel type";
  }
  if ((height & ((1 << ChromaShiftY(type)) - 1)) != 0) {
    return "height must be even for YV12";
  }
  return nullptr;
}

}  // namespace avs
