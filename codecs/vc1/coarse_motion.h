// Block matching at half size for the decisions made before a picture is coded (which B
// pictures pay, how much of each macroblock the next pictures reuse): blocks of 8x8 half-size
// samples, a macroblock each, matched from their neighbours' MVs by small steps downhill.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/vc1/picture.h"

namespace vantrel::vc1 {

// Matches reach this far in either direction: a margin of the same size around the picture
// repeats its edges.
constexpr int kCoarseBlock = 8;
constexpr int kCoarseReach = 16;

// The luma at half size in each direction, with a margin of kCoarseReach + kCoarseBlock samples.
class HalfLuma {
 public:
  explicit HalfLuma(const Plane& luma);
  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return stride_; }
  const uint8_t* Row(int y) const {
    return samples_.data() + static_cast<size_t>(y + kMargin) * stride_ + kMargin;
  }
  // Blocks across (or down) the picture.
  int Blocks(bool across) const { return (across ? width_ : height_) / kCoarseBlock; }

 private:
  static constexpr int kMargin = kCoarseReach + kCoarseBlock;
  uint8_t* Row(int y) {
    return samples_.data() + static_cast<size_t>(y + kMargin) * stride_ + kMargin;
  }

  int width_;
  int height_;
  int stride_;
  std::vector<uint8_t> samples_;
};

struct CoarseMv {
  int x = 0;
  int y = 0;
};

struct CoarseMatch {
  CoarseMv mv;
  int sad = 0;
};

int CoarseSad(const HalfLuma& cur, const HalfLuma& ref, int bx, int by, CoarseMv mv);
// The block's own detail (the sum of its differences from its mean), standing in for what
// coding it without a reference would cost.
int CoarseDetail(const HalfLuma& cur, int bx, int by);
// Every block's match in `ref`, in raster order, each searched from its left and upper
// neighbours' MVs.
std::vector<CoarseMatch> MatchAllBlocks(const HalfLuma& cur, const HalfLuma& ref);

}  // namespace vantrel::vc1
