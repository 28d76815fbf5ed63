// Planes of a picture at the macroblock-aligned size, with replicated borders so that motion
// compensation can read past the edges.
#pragma once

#include <cstdint>
#include <vector>

namespace vantrel::vc1 {

class Plane {
 public:
  Plane() = default;
  Plane(int width, int height, int border);

  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return stride_; }
  int border() const { return border_; }
  uint8_t* Row(int y) { return data_.data() + (y + border_) * stride_ + border_; }
  const uint8_t* Row(int y) const { return data_.data() + (y + border_) * stride_ + border_; }
  uint8_t At(int x, int y) const { return Row(y)[x]; }
  // Copies the outermost samples into the border.
  void ExtendEdges();

 private:
  int width_ = 0;
  int height_ = 0;
  int border_ = 0;
  int stride_ = 0;
  std::vector<uint8_t> data_;
};

struct Picture {
  Plane planes[3];  // Y, Cb, Cr

  Picture() = default;
  Picture(int mbWidth, int mbHeight);
  void ExtendEdges();
};

// A caller's frame in YUV 4:2:0.
struct FrameView {
  const uint8_t* data[3] = {};
  int stride[3] = {};
};

// Copies a frame of the display size into a macroblock-aligned picture, repeating the last
// column and row into the padding.
void LoadFrame(const FrameView& frame, int width, int height, Picture* picture);

}  // namespace vantrel::vc1
