// Overlap smoothing: a filter across the 8x8 edges between intra blocks, on their signed
// samples before clamping, when the sequence asks for it and PQUANT >= 9.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/vc1/block_grid.h"
#include "codecs/vc1/intra_coder.h"
#include "codecs/vc1/picture.h"

namespace vantrel::vc1 {

// Smooths every edge between two intra blocks, vertical edges first, then puts the intra
// blocks into `recon` around 128. With `mbFlags` (one per macroblock), only the edges whose
// blocks both lie in flagged macroblocks.
// Interlaced frames (acrossRows false) smooth the vertical edges only.
void OverlapSmooth(SignedPicture& samples, const PictureGrids& grids, Picture& recon,
                   const std::vector<uint8_t>* mbFlags = nullptr, bool acrossRows = true);

}  // namespace vantrel::vc1
