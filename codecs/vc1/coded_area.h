// Advanced-profile decoders predict from the coded area of a reference only: past its last
// column and row they repeat those, also inside the macroblock padding.
#pragma once

#include "codecs/vc1/picture.h"

namespace vantrel::vc1 {

// Repeats column width-1 and row height-1 (chroma: half of each, rounded up) of every plane
// over the rest of the plane and its borders. With `fields` (an interlaced frame, height a
// multiple of 4), rows repeat the last and first row of their own field instead.
void RepeatBeyondCodedArea(Picture& picture, int width, int height, bool fields = false);

}  // namespace vantrel::vc1
