// A 5x7 bitmap font for printable ASCII, for the clips that show text.
#pragma once

#include <cstdint>

namespace avs {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;

// The rows of a character, top first; bit 4 is the leftmost pixel. Characters outside
// printable ASCII show as '?'.
const uint8_t* GlyphRows(char c);

}  // namespace avs
