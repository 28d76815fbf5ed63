// P pictures coded as interlaced frames: each macroblock skipped, with one frame MV, with two
// field MVs (one per field), or intra; the residual of the luma by frame or by field rows
// (FIELDTX); the loop filter on each field's own lines.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/vc1/bit_writer.h"
#include "codecs/vc1/context.h"
#include "codecs/vc1/quantizer.h"
#include "codecs/vc1/settings.h"

namespace vantrel::vc1 {

// Codes ctx.source as an interlaced-frame P picture predicted from ctx.reference; ctx.recon
// holds the decoder's picture afterwards.
std::vector<uint8_t> CodeInterlacedPPicture(Context& ctx, const Quantizer& q);

// Frames whose luma is combed enough to be coded as interlaced frames where the sequence
// chooses per frame.
bool LooksInterlaced(const Picture& source, int mbWidth, int mbHeight);

}  // namespace vantrel::vc1
