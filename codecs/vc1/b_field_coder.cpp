/*
 * Codes one frame as two B fields, top then bottom, and returns their units. For each field it
 * extracts the source, gathers two reference fields per direction, then chooses and reconstructs
 * the macroblocks. Writing waits until both are done, because the first field's header names both
 * types and the second field may still turn intra. The top field must be back in the frame's
 * reconstruction before the bottom one is analysed, which predicts from it. One context, field_,
 * serves both fields in turn, so what writing needs of each field is kept in its plan.
 */
#include "codecs/vc1/b_field_coder.h"

#include <algorithm>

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
  // Index n is n zeros and a one, except that the last index, 3, is three zeros. Half-pel bicubic,
  // index 2, goes out as 001; mixed goes out as 01 up to PQUANT 12 and as 000 above it.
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
    // True in one of the four combinations of field and direction: the top field predicting
    // backward.
    p.scale[dir].firstFieldBackward = dir == kBackward && !field.secondField;
  }
  return p;
}

void WriteHeader(BitWriter& out, const Settings& s, int pairType, bool rnd,
                 const BFieldReferences& refs, const BFieldPictureParams& p) {
  WriteFieldPictureStart(out, pairType, p.secondField, rnd);
  // BFRACTION holds for both fields of the frame, so only the first header carries it.
  if (!p.secondField)
    out.Put(BFractionOf(refs.num, refs.den).code);
  WriteQuantizer(out, p.inter.quantizer);
  WriteMvRange(out, s);
  if (SequenceHasExtendedDmv(s))
    WriteDmvRange(out, p.inter.field.mvCode.dmvRange);
  WriteBFieldMvMode(out, s.precision, p.inter.field.mixedMv, p.inter.quantizer.pq());
}

// The squared error of a field's reconstruction, all planes.
int64_t FieldError(const Context& field) {
  // One sample can add 255 * 255 = 65025, so a 32-bit sum could overflow after some 33,000
  // samples.
  int64_t sse = 0;
  for (int c = 0; c < 3; ++c) {
    const Plane& a = field.source.planes[c];
    const Plane& b = field.recon.planes[c];
    for (int y = 0; y < a.height(); ++y) {
      const uint8_t* p = a.Row(y);
      const uint8_t* r = b.Row(y);
      for (int x = 0; x < a.width(); ++x)
        sse += (p[x] - r[x]) * (p[x] - r[x]);
    }
  }
  return sse;
}

// B fields filter every 8x8 block edge, as I pictures do, and inside the blocks of the smaller
// transforms where their coded sub-blocks say, as P pictures do.
void LoopFilterBField(Picture& recon, const PictureGrids& grids, int pq) {
  // The intra marks that make the filter take each block edge go into a copy, so the field's own
  // grids keep the real macroblock kinds.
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
  // field_ has settings of its own, made for a single field; this pointer gives code working on it
  // the settings of the whole sequence.
  field_.sequence = &sequence_;
  field_.fieldPairType = kFieldsBB;
  for (auto& direction : references_) {
    for (Picture& reference : direction)
      reference = Picture(mbWidth, FieldMbHeight(mbHeight));
  }
  // Two entries each way per macroblock, one for each 8x8 luma block, as 4MV macroblocks need.
  for (BlockGrid& mvs : mvs_)
    mvs = BlockGrid(2 * mbWidth, 2 * FieldMbHeight(mbHeight));
}

std::vector<uint8_t> BFieldCoder::CodeFrame(Context& frame, const BFieldReferences& refs,
                                            const Quantizer& q, int modes[4]) {
  field_.lambdaBoost = frame.lambdaBoost;
  field_.rnd = frame.rnd;
  codes_.clear();
  intraSecondField_ = false;
  const int codedWidth = CodedWidth(frame.settings);
  const int codedHeight = CodedHeight(frame.settings);
  BFieldPlan plans[2];
  std::vector<uint8_t> intraSecond;
  for (int parity = 0; parity < 2; ++parity) {
    field_.secondField = parity == 1;
    // Set again for each field, since a BI second field in the frame before leaves kFieldsBBi
    // here.
    field_.fieldPairType = kFieldsBB;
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
    // Entry 0 is the field of the same parity and entry 1 the other: for the bottom field, parity
    // 1, these are fields 1 and 0 of the later anchor.
    for (int opposite = 0; opposite < 2; ++opposite) {
      ReferenceField(refs.future, parity ^ opposite, true, codedWidth, codedHeight,
                     references_[kBackward][opposite]);
    }
    plans[parity] = AnalyzeField(frame, refs, q);
    // This comes before InsertField and the copy of the codes, because a BI field that wins
    // replaces both in field_.
    if (parity == 1)
      intraSecond = TryIntraSecondField(plans[1], refs, q);
    InsertField(field_.recon, parity, frame.recon);
    codes_.insert(codes_.end(), field_.codes.begin(), field_.codes.end());
  }
  frame.recon.ExtendEdges();
  const int pairType = intraSecondField_ ? kFieldsBBi : kFieldsBB;
  for (int parity = 0; parity < 2; ++parity) {
    // The plan of a second field that became BI describes macroblocks that are not in the stream,
    // so its modes are not counted.
    if (parity == 1 && intraSecondField_)
      continue;
    for (int m = 0; m < 4; ++m)
      modes[m] += plans[parity].modes[m];
  }
  // field_ holds the second field by now, but the first can still be written: WriteField takes
  // macroblocks, parameters and rounding from the plan, and only sizes and settings from field_.
  return FieldUnits(WriteField(plans[0], refs, pairType),
                    intraSecondField_ ? intraSecond : WriteField(plans[1], refs, pairType));
}

std::vector<uint8_t> BFieldCoder::TryIntraSecondField(const BFieldPlan& plan,
                                                      const BFieldReferences& refs,
                                                      const Quantizer& q) {
  const auto intra = std::count_if(plan.codes.begin(), plan.codes.end(), [](const BFieldMbCode& c) {
    return c.code.kind == MbKind::kIntra;
  });
  // Intra coding is tried only when more than half the macroblocks are intra already: 50 of 100
  // return here, 51 go on. An empty result means the field stays a B field.
  if (intra * 2 <= static_cast<std::ptrdiff_t>(plan.codes.size()))
    return {};
  // Both weighed at the lambda of the B field's macroblock decisions.
  const int64_t lambda = plan.params.inter.rdLambda;
  // Cost is squared error plus lambda times bits, so a field of 1000 bytes adds 8000 times lambda.
  // The B field is written here just for its size, and written again once the pair type is known.
  const int64_t bCost = FieldError(field_) +
                        lambda * 8 * static_cast<int64_t>(WriteField(plan, refs, kFieldsBB).size());
  // CodeIntraPicture works on field_ itself, so the B field's reconstruction and codes are copied
  // first and put back if intra does not win.
  const Picture asB = field_.recon;
  const std::vector<MbCode> codesAsB = field_.codes;
  field_.fieldPairType = kFieldsBBi;
  std::vector<uint8_t> intraField = CodeIntraPicture(field_, q);
  const int64_t intraCost =
      FieldError(field_) + lambda * 8 * static_cast<int64_t>(intraField.size());
  // Equal costs keep the B field. When intra wins, field_ is left holding it for CodeFrame to
  // insert.
  if (intraCost < bCost) {
    intraSecondField_ = true;
    return intraField;
  }
  field_.recon = asB;
  field_.codes = codesAsB;
  field_.fieldPairType = kFieldsBB;
  return {};
}

BFieldCoder::BFieldPlan BFieldCoder::AnalyzeField(Context& frame, const BFieldReferences& refs,
                                                  const Quantizer& q) {
  Context& field = field_;
  PlanMbQuantizers(field, q, kDquantBidirectional);
  // The MV ranges of two reference fields: B fields always have two per direction.
  field.oppositeReference = &references_[kForward][1];
  BFieldPlan plan;
  plan.params = BFieldParams(field, refs, q);
  plan.rnd = field.rnd;
  const size_t count = field.codes.size();
  plan.codes.resize(count);
  plan.forward.resize(count);
  const BFieldSources pics{field.source,
                           {{&references_[kForward][0], &references_[kForward][1]},
                            {&references_[kBackward][0], &references_[kBackward][1]}},
                           field.recon,
                           field.grids,
                           refs.anchorMvs[field.secondField ? 1 : 0],
                           {&mvs_[kForward], &mvs_[kBackward]}};
  const BFieldPictureParams& params = plan.params;
  // MV prediction reads the top-right neighbour too.
  RunWavefront(field.mbWidth, field.mbHeight, sequence_.threads, 2, [&](int mbX, int mbY) {
    const size_t at = field.MbIndex(mbX, mbY);
    BFieldMbCode& code = plan.codes[at];
    // The copy is small beside the four searches of each macroblock.
    BFieldPictureParams mb = params;
    // The macroblock's own copy takes the changed quantiser, so the parameters shared by the
    // wavefront's threads stay as they are.
    if (params.inter.dquant.active)
      SetQuantizer(mb.inter, MbQuantizer(params.inter.dquant, q, field.mbQuant[at]));
    CodeBFieldMb(pics, mbX, mbY, mb, code);
    field.codes[at] = code.code;
    // An intra macroblock is marked 0 whatever its mode says, since the mode has no meaning there.
    plan.forward[at] = code.code.kind != MbKind::kIntra && code.mode == BMode::kForward;
  });
  // The table choice needs the totals over the whole field, so it follows the last macroblock. It
  // affects only how the codes are written, not the reconstruction.
  ChooseBFieldTables(plan.codes, &plan.params.inter.field);
  int carrying = 0;
  for (const BFieldMbCode& code : plan.codes) {
    if (code.code.kind != MbKind::kIntra)
      ++plan.modes[static_cast<int>(code.mode)];
    carrying += CarriesQuantizer(code.code);
  }
  // The share of this field's macroblocks for which CarriesQuantizer holds, between 0 and 1.
  frame.codedShareB = static_cast<double>(carrying) / static_cast<double>(count);
  // Filtering waits until the whole field is reconstructed, and comes before TryIntraSecondField
  // measures its error, so the comparison sees the filtered picture.
  if (sequence_.loopFilter)
    LoopFilterBField(field.recon, field.grids, q.pq());
  field.recon.ExtendEdges();
  return plan;
}

std::vector<uint8_t> BFieldCoder::WriteField(const BFieldPlan& plan, const BFieldReferences& refs,
                                             int pairType) const {
  const BFieldPictureParams& params = plan.params;
  const Settings& field = field_.settings;
  BitWriter out;
  WriteHeader(out, sequence_, pairType, plan.rnd, refs, params);
  // A true result means the plane went out raw, and each inter macroblock then sends its own
  // forward bit.
  const bool rawForward = WriteBitplane(out, plan.forward, field_.mbWidth, field_.mbHeight);
  const FieldPictureCode& tables = params.inter.field;
  // The table indices chosen by ChooseBFieldTables run from 0 to 7 and fit three bits; the block
  // pattern tables run from 0 to 3 and take two.
  out.Put(static_cast<uint32_t>(tables.mbModeTable), 3);
  out.Put(static_cast<uint32_t>(tables.mvCode.table), 3);  // IMVTAB of two references
  out.Put(static_cast<uint32_t>(tables.cbpTable), 3);
  if (tables.mixedMv)
    out.Put(static_cast<uint32_t>(tables.blockPatternTable), 2);  // 4MVBPTAB
  if (SequenceHasDquant(field))
    WriteVopDquant(out, params.inter.dquant);
  if (field.variableTransform)
    out.Put(0, 1);  // TTMBF = 0: transform types by macroblock and block
  out.Put(0, 1);    // TRANSACFRM = 0
  out.Put(0, 1);    // TRANSDCTAB = 0
  // Pictures with quantisers by macroblock size their level escapes with the short code.
  EscapeState escape(params.inter.quantizer.index < 8 || params.inter.dquant.active);
  // The codes are written in the order they are stored and share one escape state, which changes
  // as they are written.
  for (const BFieldMbCode& code : plan.codes)
    WriteBFieldMb(out, code, params, rawForward, escape);
  // The closing one bit and its padding must be in place before Finish hands over the bytes.
  EndUnit(out);
  return out.Finish();
}

}  // namespace vantrel::vc1
