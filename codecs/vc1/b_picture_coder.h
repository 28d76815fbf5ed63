// B pictures: predicted from the anchor before and the anchor after, never predicted from.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/vc1/b_macroblock.h"
#include "codecs/vc1/context.h"
#include "codecs/vc1/quantizer.h"

namespace vantrel::vc1 {

struct BReferences {
  const Picture& past;
  const Picture& future;
  const std::vector<BMv>& anchorMvs;  // of `future`, per macroblock
  int num;                            // the picture lies num/den of the way from past to future
  int den;
};

// Codes ctx.source as a B picture into ctx.recon, counting its inter and skipped macroblocks
// by mode into modes[BMode]. ctx.rnd, the rounding of the anchor after, is left as it is.
std::vector<uint8_t> CodeBPicture(Context& ctx, const BReferences& refs, const Quantizer& q,
                                  int modes[4]);

// The direct-mode MVs the picture just coded into ctx.recon hands to the B pictures before
// it: all zero for an I picture.
std::vector<BMv> AnchorMvs(const Context& ctx, bool intra);

}  // namespace vantrel::vc1
