// One picture: analysis of every macroblock, then its bitstream (picture header and
// macroblock layer).
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/vc1/bit_writer.h"
#include "codecs/vc1/context.h"
#include "codecs/vc1/inter_coder.h"
#include "codecs/vc1/quantizer.h"

namespace vantrel::vc1 {

// Codes ctx.source as an I picture; ctx.recon holds the decoder's picture afterwards.
// Range-reduced, the picture is coded at half its range (see range_reduction.h).
std::vector<uint8_t> CodeIntraPicture(Context& ctx, const Quantizer& q, bool rangeReduced = false);
// Codes ctx.source as a P picture predicted from ctx.reference. With allSkipped, every
// macroblock is skipped: a copy of the reference in a few bytes, for a full buffer.
std::vector<uint8_t> CodeInterPicture(Context& ctx, const Quantizer& q, bool allSkipped = false);

// Pieces shared by the other picture types: PQINDEX and HALFQP; MVRANGE; the parameters of
// the inter macroblocks of a picture at q predicted from ctx.reference.
void WriteQuantizer(BitWriter& out, const Quantizer& q);
void WriteMvRange(BitWriter& out, const Settings& s);
// MVMODE of P pictures: the precision, or mixed 1MV/4MV.
void WriteMvMode(BitWriter& out, MotionPrecision precision, bool mixed, int pq);
InterPictureParams InterParams(const Context& ctx, const Quantizer& q);

}  // namespace vantrel::vc1
