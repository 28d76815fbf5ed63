// Motion vector prediction of interlaced-frame P pictures as the decoder does it. A macroblock
// carries one frame MV or two field MVs (top field in its upper blocks, bottom field in its
// lower ones); a frame MV predicts from the mean of a field neighbour's two, a field MV from the
// neighbours' MVs of its own field, and among field MVs the polarity most neighbours use wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codecs/vc1/entropy.h"

namespace vantrel::vc1 {

struct InterlacedMbMotion {
  bool intra = false;
  bool field = false;   // two field MVs
  bool fourMv = false;  // four frame MVs, one per 8x8 luma block
  // Quarter pel, per 8x8 luma block in raster order: a frame MV in all four (or one each),
  // field MVs top in blocks 0 and 1, bottom in 2 and 3. Zero for intra macroblocks.
  int16_t mvx[4] = {};
  int16_t mvy[4] = {};
};

class InterlacedMotionField {
 public:
  InterlacedMotionField(int mbWidth, int mbHeight)
      : mbWidth_(mbWidth), mbHeight_(mbHeight), mbs_(static_cast<size_t>(mbWidth) * mbHeight) {}
  int mbWidth() const { return mbWidth_; }
  int mbHeight() const { return mbHeight_; }
  InterlacedMbMotion& At(int mbX, int mbY) {
    return mbs_[static_cast<size_t>(mbY) * mbWidth_ + mbX];
  }
  const InterlacedMbMotion& At(int mbX, int mbY) const {
    return mbs_[static_cast<size_t>(mbY) * mbWidth_ + mbX];
  }

 private:
  int mbWidth_;
  int mbHeight_;
  std::vector<InterlacedMbMotion> mbs_;
};

struct MvPair {
  int x = 0;
  int y = 0;
};

// The predictor of macroblock (mbX, mbY): of its frame MV (field false), or of its top
// (bottomField false) or bottom field MV. Reads the macroblocks left, above, above-right (in
// the last column above-left) only.
MvPair PredictInterlacedMv(const InterlacedMotionField& motion, int mbX, int mbY, bool field,
                           bool bottomField);

// The predictor of frame MV n (0-3) of a macroblock with four: the lower blocks predict from
// the upper ones of `current` (its blocks before n, already chosen).
MvPair PredictInterlacedBlockMv(const InterlacedMotionField& motion, int mbX, int mbY, int n,
                                const InterlacedMbMotion& current);

// The MV the decoder arrives at from a predictor and a differential: the signed-modulus wrap.
MvPair ApplyDifferential(MvPair predictor, int dx, int dy, const MvRange& range);

}  // namespace vantrel::vc1
