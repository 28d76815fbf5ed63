// The perceptual measure behind quantisers by macroblock: each macroblock's activity (the
// least variance of its four luma blocks, so that an edge across flat parts still counts as
// flat) against the picture's mean. The eye sees coding noise in flat areas and not in busy ones.
#pragma once

#include <vector>

#include "codecs/vc1/context.h"
#include "codecs/vc1/picture.h"
#include "codecs/vc1/settings.h"

namespace vantrel::vc1 {

// Per macroblock in raster order: the log2 of the step it should have over the picture's.
// Apart from the conservative strength, the offsets average to zero over the picture, so that
// its bit cost stays near that of the picture's quantiser.
std::vector<float> WantedStepOffsets(const Picture& source, int mbWidth, int mbHeight,
                                     DquantStrength strength);

// The strength of the quantisers by macroblock in pictures of a type (a kDquant* bit); false
// when that type has none.
bool DquantFor(const Settings& s, int pictureType, DquantStrength* strength);
// The sequence's DQUANT: P or B pictures, or Advanced-profile I pictures, may change
// quantisers between macroblocks.
bool SequenceHasDquant(const Settings& s);

// Plans the quantisers by macroblock of ctx.source coded at `q` as a picture of `pictureType`
// (0 for a picture that has none, such as one of skipped macroblocks): ctx.mbQuant gets every
// macroblock's index and ctx.dquant the signalling. P pictures with the conservative strength
// of dquantPictures also code content that ctx.reference cannot predict coarser.
void PlanMbQuantizers(Context& ctx, const Quantizer& q, int pictureType);

}  // namespace vantrel::vc1
