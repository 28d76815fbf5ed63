// Inter residual blocks: the 8x8 transform or, with the variable-size transform, the one of
// 8x8, 8x4, 4x8 and 4x4 that costs least; the decoder's reconstruction of them; and their
// coefficients in the bitstream.
#pragma once

#include <cstdint>

#include "codecs/vc1/bit_writer.h"
#include "codecs/vc1/entropy.h"
#include "codecs/vc1/macroblock.h"
#include "codecs/vc1/quantizer.h"

namespace vantrel::vc1 {

struct ResidualParams {
  Quantizer quantizer;
  bool variableTransform = false;
  int acSet = 0;
  int lambda = 1;              // squared-error units per bit, for the choice of transform
  bool advancedScans = false;  // the Advanced profile's 8x4 and 4x8 scans
  bool dropBlocks = false;  // a block whose bits cost more than the error they remove is not coded
  bool interlacedScans = false;  // interlaced pictures' scans of every transform
  // The levels chosen on rate and distortion, at the lambda, rather than rounded with a dead zone.
  bool rdQuantization = false;
  int ttIndex = 0;  // the TTBLK and SUBBLKPAT tables, whose bits the choice of transform counts
};

// Codes `residual` (natural order) into bc: levels, transform, coded sub-blocks.
void CodeResidual(const int16_t residual[64], const ResidualParams& params, BlockCode* bc);
// The residual the decoder adds to the prediction.
void DecodedResidual(const BlockCode& bc, const Quantizer& q, int16_t out[64]);
// The coefficient runs of the coded sub-blocks, in order.
void WriteResidual(BitWriter& out, const BlockCode& bc, int acSet, EscapeState& escape,
                   bool advancedScans = false, bool interlacedScans = false);

// The block's transform as the TTMB/TTBLK types name it (8x8, 8x4 bottom, 8x4 top, 8x4, 4x8
// right, 4x8 left, 4x8, 4x4).
int TransformSyntax(const BlockCode& bc);
// The coded quadrants of the block for the loop filter (bit 3 top-left ... bit 0 bottom-right).
uint8_t CodedQuadrants(const BlockCode& bc);

}  // namespace vantrel::vc1
