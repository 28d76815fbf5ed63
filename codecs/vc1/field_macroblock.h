// The macroblock layer of field P pictures: every macroblock starts with its MBMODE (intra, 1MV
// with or without MVDATA and coefficients, or 4MV with or without coefficients); there is no
// skip plane.
#pragma once

#include <vector>

#include "codecs/vc1/bit_writer.h"
#include "codecs/vc1/inter_coder.h"
#include "codecs/vc1/macroblock.h"

namespace vantrel::vc1 {

// MBMODE symbols of field pictures.
enum FieldMbMode {
  kFieldIntra = 0,
  kFieldIntraCoded = 1,
  kFieldInterNothing = 2,  // the predicted MV, no coefficients
  kFieldInterMvOnly = 3,
  kFieldInterCoded = 4,  // no MVDATA: the predicted MV
  kFieldInterMvCoded = 5,
  kFieldFourMv = 6,  // mixed-MV pictures only
  kFieldFourMvCoded = 7,
};

FieldMbMode FieldMode(const MbCode& code);

void WriteFieldInterMb(BitWriter& out, const MbCode& code, const InterPictureParams& params,
                       EscapeState& escape);

// The MBMODETAB, ICBPTAB, IMVTAB and 4MVBPTAB that code the macroblocks in the fewest bits.
void ChooseFieldTables(const std::vector<MbCode>& codes, FieldPictureCode* field);

}  // namespace vantrel::vc1
