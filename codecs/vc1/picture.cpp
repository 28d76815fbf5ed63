/*
 * Allocates 4:2:0 pictures as bordered planes and fills them from a caller's frame. LoadFrame pads
 * each plane to its aligned size, then extends its borders; samples written later reach the
 * borders only through another ExtendEdges.
 */
#include "codecs/vc1/picture.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace vantrel::vc1 {

namespace {
constexpr int kLumaBorder = 32;
}

Plane::Plane(int width, int height, int border)
    : width_(width),
      height_(height),
      border_(border),
      stride_(width + 2 * border),
      data_(static_cast<size_t>(stride_) * (height + 2 * border)) {}

void Plane::ExtendEdges() {
  for (int y = 0; y < height_; ++y) {
    uint8_t* row = Row(y);
    std::memset(row - border_, row[0], border_);
    std::memset(row + width_, row[width_ - 1], border_);
  }
  // Runs after the side borders are filled: whole strides are copied, so the corners take the
  // corner samples.
  for (int y = 1; y <= border_; ++y) {
    std::memcpy(Row(-y) - border_, Row(0) - border_, stride_);
    std::memcpy(Row(height_ - 1 + y) - border_, Row(height_ - 1) - border_, stride_);
  }
}

Picture::Picture(int mbWidth, int mbHeight) {
  planes[0] = Plane(mbWidth * 16, mbHeight * 16, kLumaBorder);
  planes[1] = Plane(mbWidth * 8, mbHeight * 8, kLumaBorder / 2);
  planes[2] = Plane(mbWidth * 8, mbHeight * 8, kLumaBorder / 2);
}

void Picture::ExtendEdges() {
  for (Plane& plane : planes) {
    plane.ExtendEdges();
  }
}

void LoadFrame(const FrameView& frame, int width, int height, Picture* picture) {
  for (int c = 0; c < 3; ++c) {
    Plane& plane = picture->planes[c];
    // Chroma rounds up for odd sizes: a width of 5 gives 3 samples.
    const int w = c == 0 ? width : (width + 1) / 2;
    const int h = c == 0 ? height : (height + 1) / 2;
    for (int y = 0; y < plane.height(); ++y) {
      const uint8_t* src =
          frame.data[c] + static_cast<ptrdiff_t>(std::min(y, h - 1)) * frame.stride[c];
      uint8_t* dst = plane.Row(y);
      std::memcpy(dst, src, w);
      // Needs w no larger than the plane's width: a negative count would convert to a huge size.
      std::memset(dst + w, src[w - 1], plane.width() - w);
    }
    plane.ExtendEdges();
  }
}

}  // namespace vantrel::vc1
