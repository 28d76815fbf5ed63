// How much of each macroblock the pictures after it may reuse, judged by how well the reference
// predicts it: content that the reference predicts well (still or moving) is likely to be
// predicted from again; content that is new in every frame (noise, flicker, confetti) never is.
// Bits spent on the first pay again in each picture that refers to it, bits spent on the second
// only once: its step may be coarser.
#pragma once

#include <vector>

#include "codecs/vc1/picture.h"

namespace vantrel::vc1 {

// Per macroblock in raster order: the log2 of the step it should have over the picture's step
// `step`: 0 for content the reference predicts, up to one octave coarser for new content whose
// residual at `step` would cost bits; 0 throughout in a picture that is mostly new.
std::vector<float> ReuseStepOffsets(const Picture& source, const Picture& reference, int mbWidth,
                                    int mbHeight, double step);

}  // namespace vantrel::vc1
