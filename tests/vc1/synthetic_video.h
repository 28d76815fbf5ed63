// Moving test pictures in YUV 4:2:0: a textured background panning, an object moving the
// other way, sharp edges and fine noise, so that every coding tool has work to do.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/vc1/picture.h"

namespace vc1test {

class SyntheticVideo {
 public:
  // The background pans by panX quarter pixels a frame horizontally (and half a pixel down).
  SyntheticVideo(int width, int height, int panX = 5)
      : width_(width), height_(height), panX_(panX) {}
  // Frame n; `cut` frames show an unrelated picture (a scene change).
  vantrel::vc1::FrameView Frame(int n, bool cut = false);
  // The outermost macroblocks along the chosen edges (bit 0 left, 1 top, 2 right, 3 bottom)
  // show a smooth grey ramp that brightens from frame to frame, like a fading frame around a
  // picture.
  void FlattenEdges(int edges) { flatEdges_ = edges; }
  // A square of `size` luma pixels at (x, y) shows noise of its own in every frame, like
  // confetti or a snowing screen: no other frame predicts it.
  void RenewNoise(int x, int y, int size) {
    noiseX_ = x;
    noiseY_ = y;
    noiseSize_ = size;
  }

 private:
  bool InFlatMargin(int x, int y) const;

  int width_;
  int height_;
  int panX_;
  int flatEdges_ = 0;
  std::vector<uint8_t> planes_[3];
  int noiseX_ = 0;
  int noiseY_ = 0;
  int noiseSize_ = 0;
};

}  // namespace vc1test

namespace vc1test {
// PSNR of the luma of `recon` against `frame` over the display area, in dB.
double LumaPsnr(const vantrel::vc1::FrameView& frame, const vantrel::vc1::Picture& recon, int width,
                int height);
// Frames whose even rows come from one picture and odd rows from a later, moved one: an
// interlaced source whose two fields show different moments.
class WovenVideo {
 public:
  WovenVideo(int width, int height);
  // flashBottom: the odd rows are near white, a flash between the frames around it.
  vantrel::vc1::FrameView Frame(int n, bool flashBottom = false);

 private:
  SyntheticVideo top_;
  SyntheticVideo bottom_;
  int width_[3] = {};
  int height_[3] = {};
  std::vector<uint8_t> planes_[3];
};

}  // namespace vc1test
