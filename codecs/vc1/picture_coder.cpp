#include "codecs/vc1/picture_coder.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "codecs/vc1/ac_tables.h"
#include "codecs/vc1/activity.h"
#include "codecs/vc1/advanced_headers.h"
#include "codecs/vc1/advanced_intra.h"
#include "codecs/vc1/bit_writer.h"
#include "codecs/vc1/bitplane.h"
#include "codecs/vc1/field_coder.h"
#include "codecs/vc1/field_macroblock.h"
#include "codecs/vc1/field_transform.h"
#include "codecs/vc1/inter_coder.h"
#include "codecs/vc1/interlaced_mv_data.h"
#include "codecs/vc1/intra_coder.h"
#include "codecs/vc1/loop_filter.h"
#include "codecs/vc1/overlap.h"
#include "codecs/vc1/range_reduction.h"
#include "codecs/vc1/vlc_tables.h"
#include "codecs/vc1/wavefront.h"

namespace vantrel::vc1 {

namespace {

// TRANSACFRM / TRANSACFRM2 = 0: the sets follow the quantiser index.
IntraPictureParams IntraParams(const Quantizer& q) {
  IntraPictureParams p;
  p.quantizer = q;
  p.dcTable = 0;
  p.lumaSet = q.index <= 8 ? kHighRateIntra : kLowMotionIntra;
  p.chromaSet = q.index <= 8 ? kHighRateInter : kLowMotionInter;
  return p;
}

}  // namespace

void WriteQuantizer(BitWriter& out, const Quantizer& q) {
  out.Put(static_cast<uint32_t>(q.index), 5);
  if (q.index <= 8)
    out.PutBit(q.half);
}

// MVRANGE, in every picture of a sequence with the extended range: 0, 10, 110, 111.
void WriteMvRange(BitWriter& out, const Settings& s) {
  if (!SequenceHasExtendedMv(s))
    return;
  static const VlcCode kCodes[4] = {{0, 1}, {2, 2}, {6, 3}, {7, 3}};
  out.Put(kCodes[s.mvRange]);
}

namespace {

void WriteIntraHeader(BitWriter& out, const Settings& s, const Quantizer& q, bool reduced) {
  out.Put(0, 2);  // FRMCNT
  if (RangeReductionAllowed(s))
    out.PutBit(reduced);  // RANGEREDFRM
  if (s.bFrames > 0)
    out.Put(1, 2);  // PTYPE: I, among B pictures
  else
    out.Put(0, 1);  // PTYPE: I
  out.Put(0, 7);    // buffer fullness, not used by decoders
  WriteQuantizer(out, q);
  WriteMvRange(out, s);
  out.Put(0, 1);  // TRANSACFRM = 0
  out.Put(0, 1);  // TRANSACFRM2 = 0
  out.Put(0, 1);  // TRANSDCTAB = 0
}

}  // namespace

// MVMODE as a unary index; the order of the modes depends on whether PQUANT <= 12.
void WriteMvMode(BitWriter& out, MotionPrecision precision, bool mixed, int pq) {
  const bool low = pq <= 12;
  int index = 0;
  switch (mixed ? MotionPrecision::kQuarterPelBicubic : precision) {
    case MotionPrecision::kQuarterPelBicubic:
      index = mixed ? (low ? 1 : 4) : (low ? 0 : 1);
      break;
    case MotionPrecision::kHalfPelBicubic:
      index = 2;
      break;
    case MotionPrecision::kHalfPelBilinear:
      index = low ? 4 : 0;
      break;
  }
  if (index < 4) {
    out.Put(1, index + 1);
  } else {
    out.Put(0, 4);
  }
}

namespace {

// Overlap smoothing runs on pictures of PQUANT 9 and more of a sequence that has it.
bool Overlapped(const Settings& s, const Quantizer& q) {
  return s.overlap && q.pq() >= 9;
}

// Levels chosen on rate and distortion cost about an eighth more encoding time: the fastest
// complexities go without.
constexpr int kRdQuantizationComplexity = 2;

// I pictures choose their AC levels on rate and distortion where P pictures do: with the
// rate held picture by picture.
bool IntraRdQuantization(const Settings& s) {
  return s.modeCost == ModeCost::kRateDistortion && s.rateMode != RateMode::kFirstPass &&
         s.rateMode != RateMode::kSecondPass && s.complexity >= kRdQuantizationComplexity;
}

// 4MV macroblocks come with quarter-pel bicubic prediction only.
bool MixedMv(const Settings& s) {
  return s.fourMv && s.precision == MotionPrecision::kQuarterPelBicubic;
}

bool Advanced(const Settings& s) {
  return s.profile == Profile::kAdvanced;
}

}  // namespace

InterPictureParams InterParams(const Context& ctx, const Quantizer& q) {
  const Settings& s = ctx.settings;
  InterPictureParams p;
  p.quantizer = q;
  p.fastUvMc = s.fastChromaMc;
  p.acSet = q.index <= 8 ? kHighRateInter : kLowMotionInter;
  SearchParams& search = p.search;
  search.quarterPel = s.precision == MotionPrecision::kQuarterPelBicubic;
  search.filter = s.precision == MotionPrecision::kHalfPelBilinear ? LumaFilter::kBilinear
                                                                   : LumaFilter::kBicubic;
  search.rnd = ctx.rnd;
  // Players' fast half-pel bilinear routines round differently when RND is set: such
  // pictures keep to whole-pel luma MVs.
  search.fractional = !(search.filter == LumaFilter::kBilinear && ctx.rnd);
  search.radius = s.searchRangePixels;
  search.adaptiveRadius = s.adaptiveSearchRange;
  search.range.kx = s.mvRange + 9 + (s.mvRange >> 1);
  search.range.ky = s.mvRange + 8;
  search.complexity = s.complexity;
  search.match = s.matchMethod;
  search.fastUvMc = s.fastChromaMc;
  if (s.chromaSearch) {
    for (int c = 0; c < 2; ++c) {
      search.sourceChroma[c] = &ctx.source.planes[c + 1];
      search.refChroma[c] = &ctx.reference.planes[c + 1];
    }
  }
  search.unclampedEdges = Advanced(s);
  p.intra.inPPicture = true;
  p.intra.lumaSet = q.index <= 8 ? kHighRateIntra : kLowMotionIntra;
  p.intra.chromaSet = p.acSet;
  p.mixedMv = MixedMv(s);
  p.residual.variableTransform = s.variableTransform;
  p.residual.acSet = p.acSet;
  p.ttIndex = (q.pq() > 4) + (q.pq() > 12);
  p.residual.ttIndex = p.ttIndex;
  p.rdModes = s.modeCost == ModeCost::kRateDistortion;
  p.lambdaBoost = ctx.lambdaBoost;
  SetQuantizer(p, q);
  p.dquant = ctx.dquant;
  p.residual.advancedScans = Advanced(s);
  // Blocks and macroblocks not worth their bits are left out where the rate is held picture by
  // picture. Two passes keep them: the second pass plans from sizes that fall with the step as
  // the first pass measured them, which leaving out fine detail and noise would break; only
  // its pictures that overflow the bucket at PQUANT 31 leave them out.
  const bool onePass = s.rateMode != RateMode::kFirstPass && s.rateMode != RateMode::kSecondPass;
  const bool prune = p.rdModes && (onePass || ctx.lambdaBoost > 1);
  p.residual.dropBlocks = prune;
  p.residual.rdQuantization = prune && s.complexity >= kRdQuantizationComplexity;
  p.skipWhereCheaper = prune;
  if (ctx.fieldPairType >= 0) {
    // Field pictures: the MV range doubles at half-pel precision, the escape of
    // MVDATA keeps the picture's size.
    p.field.active = true;
    // The top field is the first: the bottom field lies half a line below it.
    p.field.oppositeField = ctx.oppositeField;
    p.field.mvOffsetY = ctx.oppositeField ? (ctx.secondField ? 2 : -2) : 0;
    p.residual.interlacedScans = true;
    p.intra.interlacedScan = true;
    p.field.mvCode.range = search.range;
    const Settings& sequence = *ctx.sequence;
    p.field.mvCode.dmvRange = SequenceHasExtendedDmv(sequence) ? sequence.dmvCoding : 0;
    // 4MV macroblocks predict from the field of the same parity only.
    p.mixedMv = p.mixedMv && !ctx.oppositeField;
    p.field.mixedMv = p.mixedMv;
    if (!search.quarterPel) {
      ++search.range.kx;
      ++search.range.ky;
    }
    if (ctx.oppositeReference) {
      // Two reference fields halve the vertical MV range.
      p.field.mvCode.twoReferences = true;
      p.field.oppositeReference = ctx.oppositeReference;
      p.field.oppositeOffsetY = ctx.secondField ? 2 : -2;
      --search.range.ky;
    }
  }
  return p;
}

namespace {

void WriteInterHeader(BitWriter& out, const Context& ctx, const Quantizer& q) {
  if (Advanced(ctx.settings)) {
    WriteAdvancedPictureStart(out, ctx.settings, false, ctx.rnd);
  } else {
    out.Put(0, 2);  // FRMCNT
    if (RangeReductionAllowed(ctx.settings))
      out.PutBit(false);  // RANGEREDFRM: FFmpeg does not expand the residuals of reduced P pictures
    out.Put(1, 1);        // PTYPE: P
  }
  WriteQuantizer(out, q);
  WriteMvRange(out, ctx.settings);
  if (SequenceHasExtendedDmv(ctx.settings))
    WriteDmvRange(out, 0);  // progressive MVDATA has no extended classes
  WriteMvMode(out, ctx.settings.precision, MixedMv(ctx.settings), q.pq());
}

}  // namespace

std::vector<uint8_t> CodeIntraPicture(Context& ctx, const Quantizer& q, bool rangeReduced) {
  PlanMbQuantizers(ctx, q, kDquantIntra);
  Picture original;
  if (rangeReduced) {
    original = ctx.source;
    ReduceRange(ctx.source);
  }
  IntraPictureParams params = IntraParams(q);
  // A quarter step more dead zone for each doubling of the lambda.
  params.acDeadZone = 0.25f * static_cast<float>(std::log2(ctx.lambdaBoost));
  if (IntraRdQuantization(ctx.settings))
    params.rdLambda = std::max(1, q.pq() * q.pq() * 85 / 100);
  const bool advanced = Advanced(ctx.settings);
  params.overlapped = Overlapped(ctx.settings, q);
  params.advanced = advanced;
  params.interlacedFrame = ctx.settings.interlaced;
  // Advanced-profile I pictures may smooth below PQUANT 9 too, macroblock by macroblock.
  const bool mayOverlap = advanced ? ctx.settings.overlap : params.overlapped;
  SignedPicture* signedOut = mayOverlap ? &ctx.signedSamples : nullptr;
  // Interlaced frames code combed macroblocks as fields: the frame coder sees their rows in
  // field order. Overlap smoothing keeps to the frame transform.
  std::vector<uint8_t> fieldTx;
  Picture fieldOrder;
  const Picture* source = &ctx.source;
  ctx.fieldMbs = 0;
  if (ctx.settings.interlaced && !ctx.settings.overlap) {
    fieldTx = ChooseFieldTransform(ctx.source.planes[0], ctx.mbWidth, ctx.mbHeight);
    fieldOrder = ctx.source;
    ReorderFieldRows(fieldOrder.planes[0], fieldTx, ctx.mbWidth, true);
    ctx.fieldMbs = static_cast<int>(std::count(fieldTx.begin(), fieldTx.end(), 1));
    source = &fieldOrder;
  }
  // Without overlap smoothing or fields the loop filter follows the analysis a row behind.
  const bool filterRows = ctx.settings.loopFilter && !mayOverlap && !ctx.settings.interlaced;
  std::function<void(int)> filter;
  if (filterRows)
    filter = [&](int mbY) { LoopFilterIntraMbRow(ctx.recon, mbY, q.pq()); };
  // Intra prediction reads the left, top-left and top neighbours.
  RunWavefront(ctx.mbWidth, ctx.mbHeight, ctx.settings.threads, 1, filter, [&](int mbX, int mbY) {
    MbCandidate candidate;
    if (ctx.dquant.active) {
      IntraPictureParams mb = params;
      mb.quantizer = MbQuantizer(ctx.dquant, q, ctx.mbQuant[ctx.MbIndex(mbX, mbY)]);
      AnalyzeIntraMb(*source, mbX, mbY, mb, ctx.grids, &candidate);
    } else {
      AnalyzeIntraMb(*source, mbX, mbY, params, ctx.grids, &candidate);
    }
    CommitMb(candidate, mbX, mbY, ctx.grids, ctx.recon, signedOut);
    ctx.Code(mbX, mbY) = candidate.code;
  });
  ReorderFieldRows(ctx.recon.planes[0], fieldTx, ctx.mbWidth, false);
  BitWriter out;
  IntraOverlap overlap;
  if (advanced) {
    overlap = ChooseIntraOverlap(ctx, q);
    WriteAdvancedIntraPicture(out, ctx, params, overlap, fieldTx);
    EndUnit(out);
  } else {
    overlap.mode = params.overlapped ? CondOver::kAll : CondOver::kNone;
    WriteIntraHeader(out, ctx.settings, q, rangeReduced);
    EscapeState escape(q.index < 8);
    for (const MbCode& code : ctx.codes) {
      WriteIntraMb(out, code, params, escape);
    }
  }
  if (overlap.mode != CondOver::kNone) {
    OverlapSmooth(ctx.signedSamples, ctx.grids, ctx.recon,
                  overlap.mode == CondOver::kSelect ? &overlap.flags : nullptr,
                  !ctx.settings.interlaced);
  }
  if (ctx.settings.loopFilter && !filterRows) {
    if (ctx.settings.interlaced)
      LoopFilterIntraFields(ctx.recon, q.pq(), fieldTx);
    else
      LoopFilterIntraPicture(ctx.recon, q.pq());
  }
  ctx.recon.ExtendEdges();
  if (rangeReduced) {
    ExpandRange(ctx.recon);
    ctx.source = std::move(original);
  }
  ctx.rnd = true;
  return out.Finish();
}

std::vector<uint8_t> CodeInterPicture(Context& ctx, const Quantizer& q, bool allSkipped) {
  ctx.rnd = !ctx.rnd;
  PlanMbQuantizers(ctx, q, allSkipped ? 0 : kDquantInter);
  InterPictureParams params = InterParams(ctx, q);
  const bool overlap = Overlapped(ctx.settings, q);
  const InterSources pics{ctx.source, ctx.reference, ctx.recon, ctx.grids,
                          overlap ? &ctx.signedSamples : nullptr};
  std::vector<uint8_t> skips(ctx.codes.size());
  std::vector<uint8_t> fourMv(ctx.codes.size());
  // Without overlap smoothing the loop filter follows the analysis a row behind. So does the
  // macroblock layer, written as if no bitplane went raw (raw planes put bits in it, and are
  // known only once the picture is analysed); pictures whose planes do go raw write it again.
  // Pictures with quantisers by macroblock size their level escapes with the short code.
  const bool shortEscapes = q.index < 8 || params.dquant.active;
  const bool filterRows = ctx.settings.loopFilter && !overlap;
  // Field pictures choose their code tables from the whole picture: they write the layer after.
  const bool layerBehind = !params.field.active;
  BitWriter layer;
  EscapeState layerEscape(shortEscapes);
  // The bitplanes' flags too are set here, a row at a time: set by the analysis they would share
  // cache lines between the rows being analysed.
  const std::function<void(int)> finish = [&](int mbY) {
    if (filterRows)
      LoopFilterInterMbRow(ctx.recon, ctx.grids, mbY, q.pq());
    for (int mbX = 0; mbX < ctx.mbWidth; ++mbX) {
      const MbCode& code = ctx.Code(mbX, mbY);
      if (layerBehind)
        WriteInterMb(layer, code, params, RawPlanes{}, layerEscape);
      skips[ctx.MbIndex(mbX, mbY)] = code.kind == MbKind::kSkipped;
      fourMv[ctx.MbIndex(mbX, mbY)] = code.fourMv;
    }
  };
  // MV prediction reads the top-right neighbour too.
  RunWavefront(ctx.mbWidth, ctx.mbHeight, ctx.settings.threads, 2, finish, [&](int mbX, int mbY) {
    MbCode& code = ctx.Code(mbX, mbY);
    if (allSkipped) {
      SkipMb(pics, mbX, mbY, code);
    } else if (params.dquant.active) {
      InterPictureParams mb = params;
      SetQuantizer(mb, MbQuantizer(params.dquant, q, ctx.mbQuant[ctx.MbIndex(mbX, mbY)]));
      CodeMbOfP(pics, mbX, mbY, mb, code);
    } else {
      CodeMbOfP(pics, mbX, mbY, params, code);
    }
  });
  BitWriter out;
  RawPlanes raw;
  if (params.field.active) {
    ChooseFieldTables(ctx.codes, &params.field);
    WriteFieldInterHeader(out, ctx, q, params.field);
  } else {
    WriteInterHeader(out, ctx, q);
    if (params.mixedMv)
      raw.mvType = WriteBitplane(out, fourMv, ctx.mbWidth, ctx.mbHeight);
    raw.skip = WriteBitplane(out, skips, ctx.mbWidth, ctx.mbHeight);
    out.Put(static_cast<uint32_t>(params.search.mvTable), 2);
    out.Put(static_cast<uint32_t>(params.cbpTable), 2);
  }
  if (SequenceHasDquant(ctx.settings))
    WriteVopDquant(out, params.dquant);
  if (ctx.settings.variableTransform)
    out.Put(0, 1);  // TTMBF = 0: transform types by macroblock and block
  out.Put(0, 1);    // TRANSACFRM = 0
  out.Put(0, 1);    // TRANSDCTAB = 0
  int64_t lastStart = 0;
  int carrying = 0;
  if (raw.mvType || raw.skip || !layerBehind) {
    EscapeState escape(shortEscapes);
    for (const MbCode& code : ctx.codes) {
      lastStart = out.BitCount();
      WriteInterMb(out, code, params, raw, escape);
    }
  } else {
    out.Put(layer);
  }
  for (const MbCode& code : ctx.codes)
    carrying += CarriesQuantizer(code);
  if (!allSkipped)
    ctx.codedShare = static_cast<double>(carrying) / static_cast<double>(ctx.codes.size());
  if (Advanced(ctx.settings))
    EndUnit(out);
  std::vector<uint8_t> bytes = out.Finish();
  // With raw planes the decoder stops before a macroblock that starts in the last bit.
  if ((raw.mvType || raw.skip) && static_cast<int64_t>(bytes.size()) * 8 - lastStart <= 1)
    bytes.push_back(0);
  if (overlap)
    OverlapSmooth(ctx.signedSamples, ctx.grids, ctx.recon);
  if (ctx.settings.loopFilter && !filterRows)
    LoopFilterInterPicture(ctx.recon, ctx.grids, q.pq());
  ctx.recon.ExtendEdges();
  return bytes;
}

}  // namespace vantrel::vc1
