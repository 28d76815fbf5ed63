#include "codecs/vc1/b_field_coder.h"

#include "codecs/vc1/activity.h"
#include "codecs/vc1/advanced_headers.h"
#include "codecs/vc1/b_field_macroblock.h"
#include "codecs/vc1/b_fraction.h"
#include "codecs/vc1/bitplane.h"
#include "codecs/vc1/interlaced_mv_data.h"
#include "codecs/vc1/loop_filter.h"
#include "codecs/vc1/mb_quantizer.h"
#include "codecs/vc1/picture_coder.h"
#include "codecs/vc1/wavefront.h"

namespace vantrel::vc1 {

namespace {

// MVMODE of B fields: a unary index into the modes without intensity compensation, whose order
// depends on whether PQUANT <= 12; mixed: 1MV and 4MV macroblocks at quarter pel.
void WriteBFieldMvMode(BitWriter& out, MotionPrecision precision, bool mixed, int pq) {
  const bool low = pq <= 12;
  int index = 0;
  if (mixed) {
    index = low ? 1 : 3;
  } else {
    switch (precision) {
      case MotionPrecision::kQuarterPelBicubic:
        index = low ? 0 : 1;
        break;
      case MotionPrecision::kHalfPelBicubic:
        index = 2;
        break;
      case MotionPrecision::kHalfPelBilinear:
        index = low ? 3 : 0;
        break;
    }
  }
  if (index < 3)
    out.Put(1, index + 1);
  else
    out.Put(0, 3);
}

BFieldPictureParams BFieldParams(const Context& field, const BFieldReferences& refs,
                                 const Quantizer& q) {
  BFieldPictureParams p;
  p.inter = InterParams(field, q);
  p.fraction = BFractionOf(refs.num, refs.den).scale;
  p.secondField = field.secondField;
  const SearchParams& s = p.inter.search;
  for (int dir = 0; dir < 2; ++dir) {
    p.scale[dir] = {s.quarterPel, s.range.rangeX(), 2 * s.range.rangeY()};
    p.scale[dir].firstFieldBackward = dir == kBackward && !field.secondField;
  }
  return p;
}

void WriteHeader(BitWriter& out, const Context& field, const BFieldReferences& refs,
                 const BFieldPictureParams& p) {
  const Settings& s = *field.sequence;
  WriteFieldPictureStart(out, kFieldsBB, field.secondField, field.rnd);
  if (!field.secondField)
    out.Put(BFractionOf(refs.num, refs.den).code);
  WriteQuantizer(out, p.inter.quantizer);
  WriteMvRange(out, s);
  if (SequenceHasExtendedDmv(s))
    WriteDmvRange(out, p.inter.field.mvCode.dmvRange);
  WriteBFieldMvMode(out, s.precision, p.inter.field.mixedMv, p.inter.quantizer.pq());
}

// B fields filter every 8x8 block edge, as I pictures do, and inside the blocks of the smaller
// transforms where their coded sub-blocks say, as P pictures do.
void LoopFilterBField(Picture& recon, const PictureGrids& grids, int pq) {
  PictureGrids everyEdge = grids;
  for (BlockGrid& plane : everyEdge.planes) {
    for (int y = 0; y < plane.height(); ++y) {
      for (int x = 0; x < plane.width(); ++x)
        plane.At(x, y).intra = true;
    }
  }
  LoopFilterInterPicture(recon, everyEdge, pq);
}

}  // namespace

BFieldCoder::BFieldCoder(const Settings& s, int mbWidth, int mbHeight)
    : sequence_(s), field_(FieldPictureSettings(s), mbWidth, FieldMbHeight(mbHeight)) {
  field_.sequence = &sequence_;
  field_.fieldPairType = kFieldsBB;
  for (auto& direction : references_) {
    for (Picture& reference : direction)
      reference = Picture(mbWidth, FieldMbHeight(mbHeight));
  }
  for (BlockGrid& mvs : mvs_)
    mvs = BlockGrid(2 * mbWidth, 2 * FieldMbHeight(mbHeight));
}

std::vector<uint8_t> BFieldCoder::CodeFrame(Context& frame, const BFieldReferences& refs,
                                            const Quantizer& q, int modes[4]) {
  field_.lambdaBoost = frame.lambdaBoost;
  field_.rnd = frame.rnd;
  codes_.clear();
  const int codedWidth = CodedWidth(frame.settings);
  const int codedHeight = CodedHeight(frame.settings);
  std::vector<uint8_t> fields[2];
  for (int parity = 0; parity < 2; ++parity) {
    field_.secondField = parity == 1;
    ExtractField(frame.source, parity, field_.source);
    ReferenceField(refs.past, parity, refs.pastInterlaced, codedWidth, codedHeight,
                   references_[kForward][0]);
    // The nearest field before of the other parity: the anchor's bottom field for the top
    // field, this frame's top field for the bottom one.
    if (parity == 0)
      ReferenceField(refs.past, 1, refs.pastInterlaced, codedWidth, codedHeight,
                     references_[kForward][1]);
    else
      ReferenceField(frame.recon, 0, true, codedWidth, codedHeight, references_[kForward][1]);
    for (int opposite = 0; opposite < 2; ++opposite) {
      ReferenceField(refs.future, parity ^ opposite, true, codedWidth, codedHeight,
                     references_[kBackward][opposite]);
    }
    fields[parity] = CodeField(frame, refs, q, modes);
    InsertField(field_.recon, parity, frame.recon);
    codes_.insert(codes_.end(), field_.codes.begin(), field_.codes.end());
  }
  frame.recon.ExtendEdges();
  return FieldUnits(fields[0], fields[1]);
}

std::vector<uint8_t> BFieldCoder::CodeField(Context& frame, const BFieldReferences& refs,
                                            const Quantizer& q, int modes[4]) {
  Context& field = field_;
  PlanMbQuantizers(field, q, kDquantBidirectional);
  // The MV ranges of two reference fields: B fields always have two per direction.
  field.oppositeReference = &references_[kForward][1];
  BFieldPictureParams params = BFieldParams(field, refs, q);
  const size_t count = field.codes.size();
  std::vector<BFieldMbCode> codes(count);
  std::vector<uint8_t> forward(count);
  const BFieldSources pics{field.source,
                           {{&references_[kForward][0], &references_[kForward][1]},
                            {&references_[kBackward][0], &references_[kBackward][1]}},
                           field.recon,
                           field.grids,
                           refs.anchorMvs[field.secondField ? 1 : 0],
                           {&mvs_[kForward], &mvs_[kBackward]}};
  // MV prediction reads the top-right neighbour too.
  RunWavefront(field.mbWidth, field.mbHeight, sequence_.threads, 2, [&](int mbX, int mbY) {
    const size_t at = field.MbIndex(mbX, mbY);
    BFieldMbCode& code = codes[at];
    // The copy is small beside the four searches of each macroblock.
    BFieldPictureParams mb = params;
    if (params.inter.dquant.active)
      SetQuantizer(mb.inter, MbQuantizer(params.inter.dquant, q, field.mbQuant[at]));
    CodeBFieldMb(pics, mbX, mbY, mb, code);
    field.codes[at] = code.code;
    forward[at] = code.code.kind != MbKind::kIntra && code.mode == BMode::kForward;
  });
  ChooseBFieldTables(codes, &params.inter.field);
  BitWriter out;
  WriteHeader(out, field, refs, params);
  const bool rawForward = WriteBitplane(out, forward, field.mbWidth, field.mbHeight);
  const FieldPictureCode& tables = params.inter.field;
  out.Put(static_cast<uint32_t>(tables.mbModeTable), 3);
  out.Put(static_cast<uint32_t>(tables.mvCode.table), 3);  // IMVTAB of two references
  out.Put(static_cast<uint32_t>(tables.cbpTable), 3);
  if (tables.mixedMv)
    out.Put(static_cast<uint32_t>(tables.blockPatternTable), 2);  // 4MVBPTAB
  if (SequenceHasDquant(field.settings))
    WriteVopDquant(out, params.inter.dquant);
  if (field.settings.variableTransform)
    out.Put(0, 1);  // TTMBF = 0: transform types by macroblock and block
  out.Put(0, 1);    // TRANSACFRM = 0
  out.Put(0, 1);    // TRANSDCTAB = 0
  // Pictures with quantisers by macroblock size their level escapes with the short code.
  EscapeState escape(q.index < 8 || params.inter.dquant.active);
  int carrying = 0;
  for (const BFieldMbCode& code : codes) {
    if (code.code.kind != MbKind::kIntra)
      ++modes[static_cast<int>(code.mode)];
    WriteBFieldMb(out, code, params, rawForward, escape);
    carrying += CarriesQuantizer(code.code);
  }
  frame.codedShareB = static_cast<double>(carrying) / static_cast<double>(count);
  EndUnit(out);
  if (sequence_.loopFilter)
    LoopFilterBField(field.recon, field.grids, q.pq());
  field.recon.ExtendEdges();
  return out.Finish();
}

}  // namespace vantrel::vc1
