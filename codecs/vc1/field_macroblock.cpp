#include "codecs/vc1/field_macroblock.h"

#include "codecs/vc1/interlaced_mv_data.h"
#include "codecs/vc1/interlaced_vlc_tables.h"
#include "codecs/vc1/mb_quantizer.h"

namespace vantrel::vc1 {

FieldMbMode FieldMode(const MbCode& code) {
  const bool coefficients = code.cbpSymbol != 0 && code.kind != MbKind::kSkipped;
  if (code.kind == MbKind::kIntra)
    return coefficients ? kFieldIntraCoded : kFieldIntra;
  const bool mv = code.kind != MbKind::kSkipped && (code.dmvX[0] != 0 || code.dmvY[0] != 0);
  if (mv)
    return coefficients ? kFieldInterMvCoded : kFieldInterMvOnly;
  return coefficients ? kFieldInterCoded : kFieldInterNothing;
}

void WriteFieldInterMb(BitWriter& out, const MbCode& code, const InterPictureParams& params,
                       EscapeState& escape) {
  const FieldPictureCode& field = params.field;
  const FieldMbMode mode = FieldMode(code);
  out.Put(kFieldMbMode1Mv[field.mbModeTable][mode]);
  if (code.kind == MbKind::kIntra) {
    WriteMquant(out, params.dquant, code.mquant);
    out.PutBit(code.acPred);
    if (mode == kFieldIntraCoded)
      out.Put(kInterlacedCbpcy[field.cbpTable][code.cbpSymbol - 1]);
    WriteIntraBlocks(out, code, params.intra, escape);
    return;
  }
  if (mode == kFieldInterMvCoded || mode == kFieldInterMvOnly)
    WriteInterlacedMvData(out, field.mvCode, code.dmvX[0], code.dmvY[0]);
  if (code.hybrid[0] >= 0)
    out.PutBit(code.hybrid[0] != 0);
  if (mode == kFieldInterMvOnly || mode == kFieldInterNothing)
    return;
  out.Put(kInterlacedCbpcy[field.cbpTable][code.cbpSymbol - 1]);
  WriteMquant(out, params.dquant, code.mquant);
  WriteInterBlocks(out, code, params, escape);
}

}  // namespace vantrel::vc1
