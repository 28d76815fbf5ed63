// What an Advanced-profile I picture sends beyond a Main-profile one: the AC prediction flags
// as a bitplane, and conditional overlap smoothing (CONDOVER, OVERFLAGS) below PQUANT 9.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/vc1/bit_writer.h"
#include "codecs/vc1/context.h"
#include "codecs/vc1/intra_coder.h"

namespace vantrel::vc1 {

enum class CondOver { kNone = 0, kAll = 1, kSelect = 2 };

struct IntraOverlap {
  CondOver mode = CondOver::kNone;
  std::vector<uint8_t> flags;  // kSelect: per macroblock; an edge is smoothed where both are set
};

// Which macroblocks of an analysed I picture are smoothed: all of them from PQUANT 9 on, below
// it those whose luma sends few AC coefficients (flat areas, where block edges show most).
IntraOverlap ChooseIntraOverlap(const Context& ctx, const Quantizer& q);

// The picture header from PTYPE on, and the macroblock layer. fieldTx: interlaced frames,
// per macroblock (empty: none coded as fields).
void WriteAdvancedIntraPicture(BitWriter& out, const Context& ctx, const IntraPictureParams& params,
                               const IntraOverlap& overlap, const std::vector<uint8_t>& fieldTx);

}  // namespace vantrel::vc1
