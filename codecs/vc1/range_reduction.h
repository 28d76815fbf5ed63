// Range reduction of I pictures (RANGEREDFRM), for pictures that the coarsest quantiser still
// codes too big: the picture is coded at half its range around 128, and the decoder expands its
// reconstruction back, for display and as the reference of the P pictures that follow.
// FFmpeg's decoder expands before its loop filter and overlap smoothing instead of after them,
// and never expands the residuals of range-reduced P pictures: so only I pictures are reduced,
// and only in sequences without either filter.
#pragma once

#include "codecs/vc1/picture.h"
#include "codecs/vc1/settings.h"

namespace vantrel::vc1 {

// The sequence header's RANGERED: I pictures may be range-reduced.
bool RangeReductionAllowed(const Settings& s);
// Samples to the reduced range, x -> (x + 129) / 2, which expands back to within one.
void ReduceRange(Picture& picture);
// The decoder's expansion, r -> clip(2 (r - 128) + 128); the borders are extended again.
void ExpandRange(Picture& picture);

}  // namespace vantrel::vc1
