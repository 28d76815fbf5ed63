// Motion vector prediction of P pictures as the decoder does it: the median of the left, top
// and top-right neighbours, pulled back towards the picture, with the hybrid choice between
// the top and left neighbours when the median is far from both.
#pragma once

#include "codecs/vc1/block_grid.h"
#include "codecs/vc1/entropy.h"

namespace vantrel::vc1 {

struct MvPredictor {
  int x = 0;  // quarter pel, after the pull-back
  int y = 0;
  bool hybrid = false;  // a HYBRIDPRED bit follows: 1 takes A (top), 0 takes C (left)
  int ax = 0, ay = 0, cx = 0, cy = 0;
};

// Block n of the macroblock (0-3) for 4MV, or the whole macroblock when oneMv.
MvPredictor PredictMv(const BlockGrid& luma, int mbX, int mbY, int n, bool oneMv);
// The same in a field P picture with one reference field: intra neighbours do not count, and
// there is no pull-back towards the picture. mixed: the picture has 4MV macroblocks.
MvPredictor PredictFieldMv(const BlockGrid& luma, int mbX, int mbY, int n, bool oneMv, bool mixed);

// A field P picture with two reference fields: its MV precision and ranges (quarter pel, as
// the decoder widens them at half-pel precision, before the halving of the vertical one).
struct FieldMvScale {
  bool quarterPel = true;
  int rangeX = 256;
  int rangeY = 128;
  // B fields: the backward MVs of the first field, whose two reference fields both lie after it.
  bool firstFieldBackward = false;
};

struct TwoFieldPredictor {
  MvPredictor same;      // towards the field of the same parity
  MvPredictor opposite;  // towards the other one
  // The field an MV without the predictor flag refers to: the other one unless most valid
  // neighbours refer to the same parity.
  bool dominantOpposite = false;
};

// Neighbours referring to the other field than the predictor's count scaled to it.
TwoFieldPredictor PredictTwoFieldMv(const BlockGrid& luma, int mbX, int mbY, int n, bool oneMv,
                                    bool mixed, const FieldMvScale& scale);

// The signed-modulus wrap of the MV range.
inline int WrapMv(int v, int range) {
  return ((v + range) & (2 * range - 1)) - range;
}

struct MvChoice {
  int dx = 0;  // differential in quarter pel, wrapped
  int dy = 0;
  int hybridBit = -1;
};

// The differential (and hybrid bit) that makes the decoder arrive at (mvx, mvy); the cheaper
// of the two hybrid candidates when there is a choice.
MvChoice ChooseDifferential(const MvPredictor& p, int mvx, int mvy, const MvRange& range,
                            bool quarterPel, int mvTable);

}  // namespace vantrel::vc1
