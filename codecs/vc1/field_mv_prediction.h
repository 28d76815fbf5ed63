// Motion vector prediction of field P pictures with one reference field: the median of the
// left, top and top-right neighbours that are inter coded (intra ones do not count, unlike in
// progressive pictures), with no pull-back towards the picture, and the hybrid choice when the
// top and left ones are both inter.
#pragma once

#include "codecs/vc1/block_grid.h"
#include "codecs/vc1/mv_prediction.h"

namespace vantrel::vc1 {

// The predictor of a 1MV macroblock.
MvPredictor PredictFieldMv(const BlockGrid& luma, int mbX, int mbY);

}  // namespace vantrel::vc1
