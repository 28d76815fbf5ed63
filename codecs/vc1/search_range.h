// The motion search radius of a macroblock when the range is chosen per macroblock.
#pragma once

#include "codecs/vc1/block_grid.h"
#include "codecs/vc1/mv_prediction.h"

namespace vantrel::vc1 {

// Wide where the predicted MV or the neighbours' MVs are long (fast motion around the
// macroblock), narrow where the picture stands still: `base` / 2 plus twice the longest
// neighbouring MV component, in pixels, at most `limit`.
int MacroblockSearchRadius(const BlockGrid& luma, int mbX, int mbY, const MvPredictor& pred,
                           int base, int limit);

}  // namespace vantrel::vc1
