// What later blocks of a picture predict from: per 8x8 block, its quantised DC and the first
// row and column of its quantised coefficients, its intra flag and its motion vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantrel::vc1 {

struct BlockInfo {
  int16_t dc = 0;
  int16_t row[8] = {};  // levels at natural positions 1..7 (first row)
  int16_t col[8] = {};  // levels at natural positions 8, 16, ... 56 (first column)
  bool intra = false;
  bool coded = false;  // I pictures: the block had AC coefficients
  // Quarter-pel MV of the block (0 for intra): luma blocks their own, chroma blocks the
  // macroblock's chroma MV before any fast-chroma rounding.
  int16_t mvx = 0;
  int16_t mvy = 0;
  // Coded quadrants for the loop filter: bit 3 top-left, 2 top-right, 1 bottom-left,
  // 0 bottom-right; and the block's transform (a TransformType).
  uint8_t pattern = 0;
  uint8_t transform = 0;
  // Intra blocks: the quantiser index and AC step of their macroblock, which predictions from
  // them are rescaled by when the predicted block has another.
  uint8_t quant = 0;
  uint8_t acStep = 0;
  // Field P pictures: the MV refers to the field of the other parity.
  bool oppositeField = false;
};

class BlockGrid {
 public:
  BlockGrid() = default;
  BlockGrid(int width, int height) : width_(width), height_(height), blocks_(width * height) {}
  int width() const { return width_; }
  int height() const { return height_; }
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
  BlockInfo& At(int x, int y) { return blocks_[static_cast<size_t>(y) * width_ + x]; }
  const BlockInfo& At(int x, int y) const { return blocks_[static_cast<size_t>(y) * width_ + x]; }
  void Reset() { blocks_.assign(blocks_.size(), BlockInfo{}); }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<BlockInfo> blocks_;
};

// One grid per plane: luma at 2x2 blocks per macroblock, each chroma plane at one.
struct PictureGrids {
  BlockGrid planes[3];
  PictureGrids() = default;
  PictureGrids(int mbWidth, int mbHeight)
      : planes{BlockGrid(mbWidth * 2, mbHeight * 2), BlockGrid(mbWidth, mbHeight),
               BlockGrid(mbWidth, mbHeight)} {}
  void Reset() {
    for (BlockGrid& g : planes)
      g.Reset();
  }
};

// Block k (0-3 luma in raster order, 4 Cb, 5 Cr) of macroblock (mbX, mbY): plane and position.
struct BlockPos {
  int plane;
  int x;
  int y;
};
inline BlockPos BlockOf(int k, int mbX, int mbY) {
  if (k < 4)
    return {0, 2 * mbX + (k & 1), 2 * mbY + (k >> 1)};
  return {k - 3, mbX, mbY};
}

}  // namespace vantrel::vc1
