#include "codecs/vc1/advanced_intra.h"

#include <algorithm>

#include "codecs/vc1/activity.h"
#include "codecs/vc1/advanced_headers.h"
#include "codecs/vc1/bitplane.h"
#include "codecs/vc1/mb_quantizer.h"
#include "codecs/vc1/vlc_tables.h"

namespace vantrel::vc1 {

namespace {

// CONDOVER is sent with the sequence's overlap at PQUANT <= 8 only.
bool SendsCondOver(const Settings& s, const Quantizer& q) {
  return s.overlap && q.pq() <= 8;
}

void WriteCondOver(BitWriter& out, CondOver mode) {
  switch (mode) {
    case CondOver::kNone:
      out.Put(0, 1);
      break;
    case CondOver::kAll:
      out.Put(2, 2);
      break;
    case CondOver::kSelect:
      out.Put(3, 2);
      break;
  }
}

// Nonzero AC levels the luma of a macroblock may send and still count as flat.
constexpr int kFlatLevels = 8;

// The count covers the four luma blocks together and starts at index 1, leaving out DC. Blocks
// with 3, 2, 2 and 1 nonzero AC levels make 8 and still pass; one more level fails.
bool FlatLuma(const MbCode& code) {
  int levels = 0;
  for (int k = 0; k < 4; ++k) {
    const BlockCode& block = code.blocks[k];
    if (block.coded)
      levels += static_cast<int>(
          std::count_if(block.levels + 1, block.levels + 64, [](int16_t v) { return v != 0; }));
  }
  return levels <= kFlatLevels;
}

}  // namespace

IntraOverlap ChooseIntraOverlap(const Context& ctx, const Quantizer& q) {
  IntraOverlap overlap;
  if (!ctx.settings.overlap)
    return overlap;
  // No CONDOVER goes out in this case, so the mode only records what the decoder does by itself,
  // and flags stays empty.
  if (!SendsCondOver(ctx.settings, q)) {
    overlap.mode = CondOver::kAll;
    return overlap;
  }
  overlap.flags.resize(ctx.codes.size());
  std::transform(ctx.codes.begin(), ctx.codes.end(), overlap.flags.begin(),
                 [](const MbCode& code) { return FlatLuma(code) ? 1 : 0; });
  // Uniform flags collapse into a mode that needs no bitplane: none set costs one bit, all set
  // costs two.
  const auto set = std::count(overlap.flags.begin(), overlap.flags.end(), 1);
  if (set == 0) {
    overlap.mode = CondOver::kNone;
  } else if (set == static_cast<std::ptrdiff_t>(overlap.flags.size())) {
    overlap.mode = CondOver::kAll;
  } else {
    overlap.mode = CondOver::kSelect;
  }
  return overlap;
}

void WriteAdvancedIntraPicture(BitWriter& out, const Context& ctx, const IntraPictureParams& params,
                               const IntraOverlap& overlap, const std::vector<uint8_t>& fieldTx) {
  const Quantizer& q = params.quantizer;
  if (ctx.fieldPairType >= 0)
    WriteFieldPictureStart(out, ctx.fieldPairType, ctx.secondField, true);
  else
    WriteAdvancedPictureStart(out, ctx.settings, true, true);
  // The half-step bit follows only for an index up to 8; above that the decoder does not expect
  // it.
  out.Put(static_cast<uint32_t>(q.index), 5);
  if (q.index <= 8)
    out.PutBit(q.half);
  // An interlaced picture sends FIELDTX even when no macroblock is coded as fields, so a full-size
  // plane of zeros then takes the place of the empty fieldTx.
  const std::vector<uint8_t> frameOnly(fieldTx.empty() ? ctx.codes.size() : 0);
  const std::vector<uint8_t>& fieldFlags = fieldTx.empty() ? frameOnly : fieldTx;
  const bool rawFieldTx = ctx.settings.interlaced &&
                          WriteBitplane(out, fieldFlags, ctx.mbWidth, ctx.mbHeight);  // FIELDTX
  std::vector<uint8_t> acPred(ctx.codes.size());
  std::transform(ctx.codes.begin(), ctx.codes.end(), acPred.begin(),
                 [](const MbCode& code) { return code.acPred ? 1 : 0; });
  const bool rawAcPred = WriteBitplane(out, acPred, ctx.mbWidth, ctx.mbHeight);
  bool rawOverFlags = false;
  if (SendsCondOver(ctx.settings, q)) {
    WriteCondOver(out, overlap.mode);
    if (overlap.mode == CondOver::kSelect)
      rawOverFlags = WriteBitplane(out, overlap.flags, ctx.mbWidth, ctx.mbHeight);
  }
  out.Put(0, 1);  // TRANSACFRM = 0
  out.Put(0, 1);  // TRANSACFRM2 = 0
  out.Put(0, 1);  // TRANSDCTAB = 0
  if (SequenceHasDquant(ctx.settings))
    WriteVopDquant(out, ctx.dquant);
  // One escape state serves the whole picture, because the sizes of the fixed-length level escapes
  // are sent once, at the first such escape.
  EscapeState escape(q.index < 8 || ctx.dquant.active);
  for (size_t i = 0; i < ctx.codes.size(); ++i) {
    const MbCode& code = ctx.codes[i];
    if (rawFieldTx)
      out.PutBit(fieldFlags[i] != 0);
    out.Put(kIntraCbpcy[code.cbpSymbol]);
    if (rawAcPred)
      out.PutBit(code.acPred);
    if (rawOverFlags)
      out.PutBit(overlap.flags[i] != 0);
    WriteMquant(out, ctx.dquant, code.mquant);
    WriteIntraBlocks(out, code, params, escape);
  }
}

}  // namespace vantrel::vc1
