/*
 * Predicts the motion vectors of an interlaced-frame P picture from motion already stored for the
 * neighbours. Each entry point gathers up to three neighbours, left (a), above (b) and above-right
 * or, in the last column, above-left (c), reduces each to one MV, and passes them to the field
 * rule or the frame rule. A neighbour outside the picture or intra stays invalid with a zero MV,
 * and the frame rule counts on that zero. The neighbours' entries must be final before a call.
 */
#include "codecs/vc1/interlaced_mv_prediction.h"

#include <algorithm>

#include "codecs/vc1/mv_prediction.h"

namespace vantrel::vc1 {

namespace {

int Median3(int a, int b, int c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

MvPair Block(const InterlacedMbMotion& mb, int n) {
  return {mb.mvx[n], mb.mvy[n]};
}

// Halves round up, towards plus infinity: 3 and 4 give 4, -3 and -4 give -3.
MvPair Mean(MvPair a, MvPair b) {
  return {(a.x + b.x + 1) >> 1, (a.y + b.y + 1) >> 1};
}

struct Neighbour {
  bool valid = false;
  MvPair mv;
};

// A frame MV takes the mean of a field neighbour's two field MVs; a field MV takes the
// neighbour's MV of the same field (its block `n`) or the neighbour's frame MV (`frameBlock`).
Neighbour Take(const InterlacedMbMotion& mb, bool field, int frameBlock, int fieldBlock,
               int otherBlock) {
  Neighbour nb;
  nb.valid = true;
  if (!mb.field)
    nb.mv = Block(mb, frameBlock);
  else if (field)
    nb.mv = Block(mb, fieldBlock);
  else
    nb.mv = Mean(Block(mb, frameBlock), Block(mb, otherBlock));
  return nb;
}

// Field MVs whose whole-line part is odd point into the other field.
bool Opposite(const Neighbour& nb) {
  return nb.valid && (nb.mv.y & 4) != 0;
}

MvPair FieldPredictor(const Neighbour& a, const Neighbour& b, const Neighbour& c) {
  const int valid = a.valid + b.valid + c.valid;
  const int opposite = Opposite(a) + Opposite(b) + Opposite(c);
  const int same = valid - opposite;
  if (valid == 3) {
    if (same == 3 || opposite == 3)
      return {Median3(a.mv.x, b.mv.x, c.mv.x), Median3(a.mv.y, b.mv.y, c.mv.y)};
    // With a two-to-one split, if a is not of the majority then b and c both are, so b is the
    // answer and c need not be looked at.
    if (same >= opposite)
      return !Opposite(a) ? a.mv : b.mv;
    return Opposite(a) ? a.mv : b.mv;
  }
  if (valid == 2) {
    // One of each polarity counts as same, so the same-field MV wins the tie. The branch after
    // this one is reached only when both valid neighbours are opposite.
    if (same >= opposite) {
      if (a.valid && !Opposite(a))
        return a.mv;
      if (b.valid && !Opposite(b))
        return b.mv;
      return c.mv;
    }
    return Opposite(a) ? a.mv : b.mv;
  }
  if (a.valid)
    return a.mv;
  if (b.valid)
    return b.mv;
  return c.valid ? c.mv : MvPair{};
}

MvPair FramePredictor(const Neighbour& a, const Neighbour& b, const Neighbour& c, int mbWidth) {
  // A picture one macroblock wide predicts from the macroblock above, valid or not.
  if (mbWidth == 1)
    return b.mv;
  const int valid = a.valid + b.valid + c.valid;
  // With two valid neighbours the third enters the median as zero: 8, 12 and a missing one give 8,
  // while -8, 12 and a missing one give 0.
  if (valid >= 2)
    return {Median3(a.mv.x, b.mv.x, c.mv.x), Median3(a.mv.y, b.mv.y, c.mv.y)};
  if (a.valid)
    return a.mv;
  if (b.valid)
    return b.mv;
  return c.valid ? c.mv : MvPair{};
}

}  // namespace

MvPair PredictInterlacedMv(const InterlacedMotionField& motion, int mbX, int mbY, bool field,
                           bool bottomField) {
  const int n = bottomField ? 2 : 0;
  Neighbour a, b, c;
  if (mbX > 0) {
    // The left macroblock's right block of the same rows.
    const InterlacedMbMotion& left = motion.At(mbX - 1, mbY);
    if (!left.intra)
      a = Take(left, field, n + 1, n + 1, bottomField ? 1 : 3);
  }
  if (mbY > 0) {
    const InterlacedMbMotion& above = motion.At(mbX, mbY - 1);
    if (!above.intra)
      b = Take(above, field, 2, n, 0);
    // In a picture one macroblock wide the last-column case would read column -1.
    if (motion.mbWidth() > 1) {
      if (mbX + 1 < motion.mbWidth()) {
        const InterlacedMbMotion& right = motion.At(mbX + 1, mbY - 1);
        if (!right.intra)
          c = Take(right, field, 2, n, 0);
      } else {
        // The last column takes the above-left macroblock's lower right block instead.
        const InterlacedMbMotion& aboveLeft = motion.At(mbX - 1, mbY - 1);
        if (!aboveLeft.intra)
          c = Take(aboveLeft, field, 3, n + 1, 1);
      }
    }
  }
  return field ? FieldPredictor(a, b, c) : FramePredictor(a, b, c, motion.mbWidth());
}

MvPair PredictInterlacedBlockMv(const InterlacedMotionField& motion, int mbX, int mbY, int n,
                                const InterlacedMbMotion& current) {
  Neighbour a, b, c;
  if (n & 1) {
    a.valid = true;
    a.mv = Block(current, n - 1);
  } else if (mbX > 0) {
    const InterlacedMbMotion& left = motion.At(mbX - 1, mbY);
    if (!left.intra)
      a = Take(left, false, n + 1, n + 1, n == 0 ? 3 : 1);
  }
  // The lower blocks take b and c from inside the macroblock, so blocks 0 and 1 of `current` must
  // be set before n = 2, and block 2 before n = 3.
  if (n >= 2) {
    b = {true, Block(current, 1)};
    c = {true, Block(current, 0)};
  } else if (mbY > 0) {
    const InterlacedMbMotion& above = motion.At(mbX, mbY - 1);
    if (!above.intra)
      b = Take(above, false, n | 2, n | 2, (n | 2) ^ 2);
    if (motion.mbWidth() > 1) {
      if (mbX + 1 < motion.mbWidth()) {
        const InterlacedMbMotion& right = motion.At(mbX + 1, mbY - 1);
        if (!right.intra)
          c = Take(right, false, 2, 2, 0);
      } else {
        const InterlacedMbMotion& aboveLeft = motion.At(mbX - 1, mbY - 1);
        if (!aboveLeft.intra)
          c = Take(aboveLeft, false, 3, 3, 1);
      }
    }
  }
  return FramePredictor(a, b, c, motion.mbWidth());
}

MvPair ApplyDifferential(MvPair predictor, int dx, int dy, const MvRange& range) {
  return {WrapMv(predictor.x + dx, range.rangeX()), WrapMv(predictor.y + dy, range.rangeY())};
}

}  // namespace vantrel::vc1
