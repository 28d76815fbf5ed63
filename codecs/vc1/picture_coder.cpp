#include "codecs/vc1/picture_coder.h"

#include <algorithm>
#include <functional>

#include "codecs/vc1/ac_tables.h"
#include "codecs/vc1/bit_writer.h"
#include "codecs/vc1/bitplane.h"
#include "codecs/vc1/inter_coder.h"
#include "codecs/vc1/intra_coder.h"
#include "codecs/vc1/loop_filter.h"
#include "codecs/vc1/overlap.h"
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

void WriteQuantizer(BitWriter& out, const Quantizer& q) {
  out.Put(static_cast<uint32_t>(q.index), 5);
  if (q.index <= 8)
    out.PutBit(q.half);
}

// MVRANGE, in every picture of a sequence with the extended range: 0, 10, 110, 111.
void WriteMvRange(BitWriter& out, const Settings& s) {
  if (s.mvRange == 0)
    return;
  static const VlcCode kCodes[4] = {{0, 1}, {2, 2}, {6, 3}, {7, 3}};
  out.Put(kCodes[s.mvRange]);
}

void WriteIntraHeader(BitWriter& out, const Settings& s, const Quantizer& q) {
  out.Put(0, 2);  // FRMCNT
  out.Put(0, 1);  // PTYPE: I
  out.Put(0, 7);  // buffer fullness, not used by decoders
  WriteQuantizer(out, q);
  WriteMvRange(out, s);
  out.Put(0, 1);  // TRANSACFRM = 0
  out.Put(0, 1);  // TRANSACFRM2 = 0
  out.Put(0, 1);  // TRANSDCTAB = 0
}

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

// Overlap smoothing runs on pictures of PQUANT 9 and more of a sequence that has it.
bool Overlapped(const Settings& s, const Quantizer& q) {
  return s.overlap && q.pq() >= 9;
}

// 4MV macroblocks come with quarter-pel bicubic prediction only.
bool MixedMv(const Settings& s) {
  return s.fourMv && s.precision == MotionPrecision::kQuarterPelBicubic;
}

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
  search.lambda = std::max(1, q.acStep() / 2);
  p.intra.quantizer = q;
  p.intra.inPPicture = true;
  p.intra.lumaSet = q.index <= 8 ? kHighRateIntra : kLowMotionIntra;
  p.intra.chromaSet = p.acSet;
  p.mixedMv = MixedMv(s);
  p.residual.quantizer = q;
  p.residual.variableTransform = s.variableTransform;
  p.residual.acSet = p.acSet;
  p.ttIndex = (q.pq() > 4) + (q.pq() > 12);
  p.rdModes = s.modeCost == ModeCost::kRateDistortion;
  p.rdLambda = std::max(1, q.pq() * q.pq() * 85 / 100);
  p.residual.lambda = p.rdLambda;
  return p;
}

void WriteInterHeader(BitWriter& out, const Context& ctx, const Quantizer& q) {
  out.Put(0, 2);  // FRMCNT
  out.Put(1, 1);  // PTYPE: P
  WriteQuantizer(out, q);
  WriteMvRange(out, ctx.settings);
  WriteMvMode(out, ctx.settings.precision, MixedMv(ctx.settings), q.pq());
}

}  // namespace

std::vector<uint8_t> CodeIntraPicture(Context& ctx, const Quantizer& q) {
  IntraPictureParams params = IntraParams(q);
  const bool overlap = Overlapped(ctx.settings, q);
  params.overlapped = overlap;
  SignedPicture* signedOut = overlap ? &ctx.signedSamples : nullptr;
  // Without overlap smoothing the loop filter follows the analysis a row behind.
  const bool filterRows = ctx.settings.loopFilter && !overlap;
  std::function<void(int)> filter;
  if (filterRows)
    filter = [&](int mbY) { LoopFilterIntraMbRow(ctx.recon, mbY, q.pq()); };
  // Intra prediction reads the left, top-left and top neighbours.
  RunWavefront(ctx.mbWidth, ctx.mbHeight, ctx.settings.threads, 1, filter, [&](int mbX, int mbY) {
    MbCandidate candidate;
    AnalyzeIntraMb(ctx.source, mbX, mbY, params, ctx.grids, &candidate);
    CommitMb(candidate, mbX, mbY, ctx.grids, ctx.recon, signedOut);
    ctx.Code(mbX, mbY) = candidate.code;
  });
  BitWriter out;
  WriteIntraHeader(out, ctx.settings, q);
  EscapeState escape(q.index < 8);
  for (const MbCode& code : ctx.codes) {
    WriteIntraMb(out, code, params, escape);
  }
  if (overlap)
    OverlapSmooth(ctx.signedSamples, ctx.grids, ctx.recon);
  if (ctx.settings.loopFilter && !filterRows)
    LoopFilterIntraPicture(ctx.recon, q.pq());
  ctx.recon.ExtendEdges();
  ctx.rnd = true;
  return out.Finish();
}

std::vector<uint8_t> CodeInterPicture(Context& ctx, const Quantizer& q, bool allSkipped) {
  ctx.rnd = !ctx.rnd;
  const InterPictureParams params = InterParams(ctx, q);
  const bool overlap = Overlapped(ctx.settings, q);
  const InterSources pics{ctx.source, ctx.reference, ctx.recon, ctx.grids,
                          overlap ? &ctx.signedSamples : nullptr};
  std::vector<uint8_t> skips(ctx.codes.size());
  std::vector<uint8_t> fourMv(ctx.codes.size());
  // Without overlap smoothing the loop filter follows the analysis a row behind.
  const bool filterRows = ctx.settings.loopFilter && !overlap;
  std::function<void(int)> filter;
  if (filterRows)
    filter = [&](int mbY) { LoopFilterInterMbRow(ctx.recon, ctx.grids, mbY, q.pq()); };
  // MV prediction reads the top-right neighbour too.
  RunWavefront(ctx.mbWidth, ctx.mbHeight, ctx.settings.threads, 2, filter, [&](int mbX, int mbY) {
    MbCode& code = ctx.Code(mbX, mbY);
    if (allSkipped)
      SkipMb(pics, mbX, mbY, code);
    else
      CodeMbOfP(pics, mbX, mbY, params, code);
    skips[static_cast<size_t>(mbY) * ctx.mbWidth + mbX] = code.kind == MbKind::kSkipped;
    fourMv[static_cast<size_t>(mbY) * ctx.mbWidth + mbX] = code.fourMv;
  });
  BitWriter out;
  WriteInterHeader(out, ctx, q);
  RawPlanes raw;
  if (params.mixedMv)
    raw.mvType = WriteBitplane(out, fourMv, ctx.mbWidth, ctx.mbHeight);
  raw.skip = WriteBitplane(out, skips, ctx.mbWidth, ctx.mbHeight);
  out.Put(static_cast<uint32_t>(params.search.mvTable), 2);
  out.Put(static_cast<uint32_t>(params.cbpTable), 2);
  if (ctx.settings.variableTransform)
    out.Put(0, 1);  // TTMBF = 0: transform types by macroblock and block
  out.Put(0, 1);    // TRANSACFRM = 0
  out.Put(0, 1);    // TRANSDCTAB = 0
  EscapeState escape(q.index < 8);
  int64_t lastStart = 0;
  for (const MbCode& code : ctx.codes) {
    lastStart = out.BitCount();
    WriteInterMb(out, code, params, raw, escape);
  }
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
