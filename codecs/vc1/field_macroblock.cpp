/*
 * Turns the coding decisions of one macroblock into its MBMODE and the elements after it, and
 * picks the code tables that make a whole field smallest. FieldMode derives the mode from the same
 * tests that later decide which elements are written, so mode and payload agree. ChooseFieldTables
 * prices the macroblocks with these helpers too, and has to run before any of them is written.
 */
#include "codecs/vc1/field_macroblock.h"

#include <algorithm>

#include "codecs/vc1/interlaced_mv_data.h"
#include "codecs/vc1/interlaced_vlc_tables.h"
#include "codecs/vc1/mb_quantizer.h"

namespace vantrel::vc1 {

namespace {

// The blocks that send coefficients, bit 5 block 0.
int CodedPattern(const MbCode& code) {
  // Intra macroblocks bring a ready-made symbol; inter ones collect their blocks' flags, first
  // block highest, so blocks 0 and 5 alone give 100001, or 33.
  if (code.kind == MbKind::kIntra)
    return code.cbpSymbol;
  if (code.kind == MbKind::kSkipped)
    return 0;
  int pattern = 0;
  for (const BlockCode& block : code.blocks)
    pattern = (pattern << 1) | (block.coded ? 1 : 0);
  return pattern;
}

bool PredictorFlag(const MbCode& code, int n) {
  return ((code.predictorFlags >> n) & 1) != 0;
}

// With two reference fields the predictor flag goes in MVDATA, even with a zero differential.
bool SendsMv(const MbCode& code, int n) {
  return code.kind != MbKind::kSkipped &&
         (code.dmvX[n] != 0 || code.dmvY[n] != 0 || PredictorFlag(code, n));
}

// 4MVBP: the blocks that send MVDATA, bit 3 block 0.
int MvPattern(const MbCode& code) {
  // Blocks 0 and 3 sending MVDATA give 8 + 1 = 9.
  int pattern = 0;
  for (int n = 0; n < 4; ++n)
    pattern |= (SendsMv(code, n) ? 1 : 0) << (3 - n);
  return pattern;
}

}  // namespace

// Intra is tested first, then 4MV, whose mode does not say which blocks send MVDATA; the block
// pattern does. A skipped macroblock without 4MV ends as kFieldInterNothing, since it has neither
// coefficients nor MVDATA.
FieldMbMode FieldMode(const MbCode& code) {
  const bool coefficients = CodedPattern(code) != 0;
  if (code.kind == MbKind::kIntra)
    return coefficients ? kFieldIntraCoded : kFieldIntra;
  if (code.fourMv)
    return coefficients ? kFieldFourMvCoded : kFieldFourMv;
  if (SendsMv(code, 0))
    return coefficients ? kFieldInterMvCoded : kFieldInterMvOnly;
  return coefficients ? kFieldInterCoded : kFieldInterNothing;
}

void WriteFieldInterMb(BitWriter& out, const MbCode& code, const InterPictureParams& params,
                       EscapeState& escape) {
  const FieldPictureCode& field = params.field;
  const FieldMbMode mode = FieldMode(code);
  out.Put(field.mixedMv ? kFieldMbModeMixed[field.mbModeTable][mode]
                        : kFieldMbMode1Mv[field.mbModeTable][mode]);
  const int pattern = CodedPattern(code);
  if (code.kind == MbKind::kIntra) {
    // The quantiser comes before the coded block pattern here, but after it in inter macroblocks.
    WriteMquant(out, params.dquant, code.mquant);
    out.PutBit(code.acPred);
    if (pattern != 0)
      out.Put(kInterlacedCbpcy[field.cbpTable][pattern - 1]);
    WriteIntraBlocks(out, code, params.intra, escape);
    return;
  }
  if (code.fourMv) {
    out.Put(kFourMvBlockPattern[field.blockPatternTable][MvPattern(code)]);
    for (int n = 0; n < 4; ++n) {
      if (SendsMv(code, n))
        WriteInterlacedMvData(out, field.mvCode, code.dmvX[n], code.dmvY[n],
                              PredictorFlag(code, n));
      // A negative value means no hybrid bit is due. The test stands apart from SendsMv, so a
      // block without MVDATA can still send the bit.
      if (code.hybrid[n] >= 0)
        out.PutBit(code.hybrid[n] != 0);
    }
  } else {
    if (SendsMv(code, 0))
      WriteInterlacedMvData(out, field.mvCode, code.dmvX[0], code.dmvY[0], PredictorFlag(code, 0));
    if (code.hybrid[0] >= 0)
      out.PutBit(code.hybrid[0] != 0);
  }
  if (pattern == 0)
    return;
  // The mode has already said that there are coefficients, so pattern 0 has no code and pattern 33
  // uses entry 32.
  out.Put(kInterlacedCbpcy[field.cbpTable][pattern - 1]);
  WriteMquant(out, params.dquant, code.mquant);
  WriteInterBlocks(out, code, params, escape);
}

// Adds up the code lengths under each candidate table. Elements whose size does not depend on
// these tables, such as hybrid bits, are left out. The costs depend on mixedMv and the other
// mvCode settings, so those must be final beforehand.
void ChooseFieldTables(const std::vector<MbCode>& codes, FieldPictureCode* field) {
  int64_t mbMode[8] = {};
  int64_t cbp[8] = {};
  int64_t mv[8] = {};
  const int mvTables = field->mvCode.twoReferences ? 8 : 4;
  int64_t blockPattern[4] = {};
  InterlacedMvCode mvCode = field->mvCode;
  for (const MbCode& code : codes) {
    const FieldMbMode mode = FieldMode(code);
    const int pattern = CodedPattern(code);
    for (int t = 0; t < 8; ++t) {
      mbMode[t] +=
          field->mixedMv ? kFieldMbModeMixed[t][mode].length : kFieldMbMode1Mv[t][mode].length;
      if (pattern != 0)
        cbp[t] += kInterlacedCbpcy[t][pattern - 1].length;
    }
    if (code.kind == MbKind::kIntra)
      continue;
    for (int t = 0; t < mvTables; ++t) {
      mvCode.table = t;
      if (code.fourMv && t < 4)
        blockPattern[t] += kFourMvBlockPattern[t][MvPattern(code)].length;
      for (int n = 0; n < (code.fourMv ? 4 : 1); ++n) {
        if (SendsMv(code, n))
          mv[t] += InterlacedMvDataBits(mvCode, code.dmvX[n], code.dmvY[n], PredictorFlag(code, n));
      }
    }
  }
  // A tie goes to the lowest number, so a table kind that no macroblock uses, such as 4MVBPTAB
  // without 4MV, becomes 0.
  field->mbModeTable = static_cast<int>(std::min_element(mbMode, mbMode + 8) - mbMode);
  field->cbpTable = static_cast<int>(std::min_element(cbp, cbp + 8) - cbp);
  field->mvCode.table = static_cast<int>(std::min_element(mv, mv + mvTables) - mv);
  field->blockPatternTable =
      static_cast<int>(std::min_element(blockPattern, blockPattern + 4) - blockPattern);
}

}  // namespace vantrel::vc1
