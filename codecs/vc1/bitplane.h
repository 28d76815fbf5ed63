// Picture-level bitplanes (one bit per macroblock), sent in whichever of the raw, pair,
// six-tile, differential, row-skip and column-skip modes is shortest.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/vc1/bit_writer.h"

namespace vantrel::vc1 {

// Returns true when the plane went raw: its bits then follow in each macroblock's layer.
bool WriteBitplane(BitWriter& out, const std::vector<uint8_t>& bits, int width, int height);

}  // namespace vantrel::vc1
