/*
 * Picks the cheapest way to code a macroblock of a B picture and writes the result as bits.
 * CodeMbOfB derives predictors and direct MVs, has BuildInter make a complete candidate per inter
 * mode, may add an intra one, and commits the cheapest. The chosen MVs go into per-direction
 * stores that PredictBMv reads for later macroblocks, so macroblocks must be coded in raster
 * order. WriteBMb emits the chosen code, and also prices candidates when rate-distortion decisions
 * are on.
 */
#include "codecs/vc1/b_macroblock.h"

#include <algorithm>

#include "codecs/vc1/b_fraction.h"
#include "codecs/vc1/intra_coder.h"
#include "codecs/vc1/motion_comp.h"
#include "codecs/vc1/motion_search.h"
#include "codecs/vc1/mv_prediction.h"
#include "codecs/vc1/vlc_tables.h"

namespace vantrel::vc1 {

namespace {

int Median(int a, int b, int c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Direct MVs are pulled back to within a macroblock and a bit of the picture, at 64 units per
// macroblock.
BMv DirectMv(const BMv& anchor, int mbX, int mbY, int mbWidth, int mbHeight, int fraction,
             bool backward, bool quarterPel) {
  BMv d{ScaleDirectMv(anchor.x, fraction, backward, quarterPel),
        ScaleDirectMv(anchor.y, fraction, backward, quarterPel)};
  // Limits are in quarter pels, so at least one pel row and column of the block still overlaps the
  // picture. For mbX = 2 and mbWidth = 10 the x range is -188 to 508.
  d.x = std::clamp(d.x, -60 - (mbX << 6), (mbWidth << 6) - 4 - (mbX << 6));
  d.y = std::clamp(d.y, -60 - (mbY << 6), (mbHeight << 6) - 4 - (mbY << 6));
  return d;
}

// One predictor per direction from the macroblocks above (A), above-right (B, above-left in
// the last column) and left (C); the pull-back counts 32 units per macroblock, 64 in the
// Advanced profile.
MvPredictor PredictBMv(const std::vector<BMv>& mvs, int mbX, int mbY, int mbWidth, int mbHeight,
                       bool advanced) {
  auto at = [&](int x, int y) { return mvs[static_cast<size_t>(y) * mbWidth + x]; };
  MvPredictor p;
  if (mbY > 0) {
    const BMv a = at(mbX, mbY - 1);
    // With a single column there is neither an above-right nor an above-left neighbour, and the
    // index below would step out of the row.
    if (mbWidth == 1) {
      p.x = a.x, p.y = a.y;
    } else {
      const BMv b = at(mbX == mbWidth - 1 ? mbX - 1 : mbX + 1, mbY - 1);
      // In the first column C counts as a zero MV but still takes part in the median.
      const BMv c = mbX > 0 ? at(mbX - 1, mbY) : BMv{};
      p.x = Median(a.x, b.x, c.x);
      p.y = Median(a.y, b.y, c.y);
    }
  } else if (mbX > 0) {
    const BMv c = at(mbX - 1, mbY);
    p.x = c.x, p.y = c.y;
  }
  // For mbX = 1 and mbWidth = 10, x is held to -124..572 in the Advanced profile and to -60..284
  // otherwise.
  const int shift = advanced ? 6 : 5;
  const int low = 4 - (1 << shift);
  const int qx = mbX << shift;
  const int qy = mbY << shift;
  const int hx = (mbWidth << shift) - 4;
  const int hy = (mbHeight << shift) - 4;
  p.x = std::clamp(p.x, low - qx, hx - qx);
  p.y = std::clamp(p.y, low - qy, hy - qy);
  return p;
}

// The decoder rounds the odd chroma MVs of fast chroma MC away from zero in the backward half
// of an averaged prediction, and toward zero everywhere else.
int AveragedChromaMv(int mv, bool fastUvMc) {
  const int uv = ChromaMv(mv, false);
  if (!fastUvMc)
    return uv;
  // Odd values move one step outward, 3 to 4 and -3 to -4; even ones stay.
  return uv + (uv < 0 ? -(uv & 1) : (uv & 1));
}

// One MV serves the whole macroblock: luma uses it directly, and both chroma planes share the MV
// derived from it. averagedHalf is set just for the backward half of a two-way prediction.
void PredictFrom(const Picture& ref, int mbX, int mbY, const BMv& mv, const InterPictureParams& ip,
                 bool averagedHalf, uint8_t luma[256], uint8_t chroma[2][64]) {
  const SearchParams& s = ip.search;
  PredictLuma(ref.planes[0], mbX * 16, mbY * 16, 16, mv.x, mv.y, s.filter, s.rnd, luma, 16);
  const int uvx = averagedHalf ? AveragedChromaMv(mv.x, ip.fastUvMc) : ChromaMv(mv.x, ip.fastUvMc);
  const int uvy = averagedHalf ? AveragedChromaMv(mv.y, ip.fastUvMc) : ChromaMv(mv.y, ip.fastUvMc);
  for (int c = 0; c < 2; ++c)
    PredictChroma(ref.planes[c + 1], mbX * 8, mbY * 8, uvx, uvy, s.rnd, chroma[c], 8);
}

// The backward prediction averaged into the forward one, rounding up.
void Average(uint8_t* dst, const uint8_t* src, int n) {
  for (int i = 0; i < n; ++i)
    dst[i] = static_cast<uint8_t>((dst[i] + src[i] + 1) >> 1);
}

struct BCandidate {
  MbCandidate mb;
  BMbCode b;
  BMv forward;  // what the macroblock stores for its neighbours
  BMv backward;
};

// Built once per macroblock and shared by its inter candidates, so they are judged against the
// same predictors. It holds references and must not outlive the call that made it.
struct MbContext {
  const BSources& pics;
  const BPictureParams& params;
  int mbX;
  int mbY;
  MvPredictor predF;
  MvPredictor predB;
  BMv directF;
  BMv directB;
};

// Divisor from the MV units used here to those of the coded differential: in half-pel pictures a
// difference of 6 is coded as 3.
int Unit(const BPictureParams& params) {
  return params.inter.search.quarterPel ? 1 : 2;
}

MvChoice Differential(const MbContext& m, const MvPredictor& pred, const BMv& mv) {
  const SearchParams& s = m.params.inter.search;
  return ChooseDifferential(pred, mv.x, mv.y, s.range, s.quarterPel, s.mvTable);
}

// Prediction, residual and reconstruction of one inter mode with the given MVs.
void BuildInter(const MbContext& m, BMode mode, const BMv& f, const BMv& b, BCandidate* c) {
  const BSources& pics = m.pics;
  const InterPictureParams& ip = m.params.inter;
  c->mb = MbCandidate{};
  c->mb.code.mquant = static_cast<uint8_t>(ip.quantizer.index);
  // Direct and interpolated modes set both flags. They differ in where the MVs come from and in
  // whether differentials are coded.
  const bool useF = mode != BMode::kBackward;
  const bool useB = mode != BMode::kForward;
  if (useF)
    PredictFrom(pics.past, m.mbX, m.mbY, f, ip, false, c->mb.luma, c->mb.chroma);
  if (useB && !useF) {
    PredictFrom(pics.future, m.mbX, m.mbY, b, ip, false, c->mb.luma, c->mb.chroma);
  } else if (useB) {
    // The forward prediction already fills the candidate's buffers, so the backward one needs its
    // own before the two are averaged.
    uint8_t luma[256];
    uint8_t chroma[2][64];
    PredictFrom(pics.future, m.mbX, m.mbY, b, ip, true, luma, chroma);
    Average(c->mb.luma, luma, 256);
    Average(c->mb.chroma[0], chroma[0], 64);
    Average(c->mb.chroma[1], chroma[1], 64);
  }
  const int cbp = CodeMbResidual(pics.source, m.mbX, m.mbY, ip, &c->mb);
  FinishInterMb(pics.source, m.mbX, m.mbY, ip, 0, 0, &c->mb);
  BMbCode& code = c->b;
  code = BMbCode{};
  code.mode = mode;
  // A direction the mode doesn't use stores its direct MV, not zero, and that is what later
  // macroblocks see in their median.
  c->forward = mode == BMode::kBackward ? m.directF : f;
  c->backward = mode == BMode::kForward ? m.directB : b;
  bool zeroDiffs = true;
  const int unit = Unit(m.params);
  // Direct MVs are derived from the anchor, so no differential is coded and zeroDiffs stays true.
  if (mode != BMode::kDirect && useF) {
    const MvChoice d = Differential(m, m.predF, f);
    code.fdx = d.dx / unit;
    code.fdy = d.dy / unit;
    zeroDiffs = zeroDiffs && d.dx == 0 && d.dy == 0;
  }
  if (mode != BMode::kDirect && useB) {
    const MvChoice d = Differential(m, m.predB, b);
    code.bdx = d.dx / unit;
    code.bdy = d.dy / unit;
    zeroDiffs = zeroDiffs && d.dx == 0 && d.dy == 0;
  }
  // A skipped macroblock carries neither MVDATA nor coefficients, so it needs an empty pattern and
  // zero differentials in the directions used. The kind must be set before the code is copied
  // below, since CommitMb gets mb while the writer gets b.
  c->mb.code.kind = cbp == 0 && zeroDiffs ? MbKind::kSkipped : MbKind::kInter;
  code.code = c->mb.code;
}

// Runs the real writer on a counting BitWriter, which keeps the price in step with the syntax. The
// escape state is a local one, so trying candidates leaves the picture's own untouched.
int64_t Bits(const BMbCode& code, const BPictureParams& params) {
  BitWriter scratch = BitWriter::Counter();
  EscapeState escape(params.inter.quantizer.index < 8 || params.inter.dquant.active);
  WriteBMb(scratch, code, params, RawBPlanes{}, escape);
  return scratch.BitCount();
}

int64_t Cost(const BCandidate& c, const BPictureParams& params) {
  if (params.inter.rdModes)
    return c.mb.sse + params.inter.rdLambda * Bits(c.b, params);
  // Without a bit count, intra is handicapped by half its error: an SSE of 1000 counts as 1500.
  return c.b.code.kind == MbKind::kIntra ? c.mb.sse * 3 / 2 : c.mb.sse;
}

// Players' fast half-pel bilinear routines round differently when RND is set: such pictures
// keep to whole-pel luma MVs, so direct MVs that are not whole are not taken.
bool DirectUsable(const MbContext& m) {
  const SearchParams& s = m.params.inter.search;
  if (s.fractional)
    return true;
  // Whole-pel MVs are multiples of 4, so one OR checks the four components together: -8 leaves 0
  // in the low bits, 6 leaves 2.
  const int fraction = (m.directF.x | m.directF.y | m.directB.x | m.directB.y) & 3;
  return fraction == 0;
}

Motion Search(const MbContext& m, const Picture& ref, const MvPredictor& pred, const BMv& direct) {
  SearchParams s = m.params.inter.search;
  // The chroma pointers are redirected to the reference being searched, in a local copy of the
  // parameters. Null means chroma was not asked for and stays null.
  if (s.refChroma[0] != nullptr) {
    s.refChroma[0] = &ref.planes[1];
    s.refChroma[1] = &ref.planes[2];
  }
  const MvCandidate candidates[1] = {{direct.x, direct.y}};
  return SearchMotion(m.pics.source.planes[0], ref.planes[0], m.mbX * 16, m.mbY * 16, 16, pred,
                      candidates, 1, s);
}

// Ties keep the earlier candidate, so the order of the calls is a preference, with direct first.
// Only the pointer is kept, so a candidate must live until the winner has been committed.
void Keep(const BCandidate& candidate, int64_t cost, const BCandidate** best, int64_t* bestCost) {
  if (*best == nullptr || cost < *bestCost) {
    *best = &candidate;
    *bestCost = cost;
  }
}

}  // namespace

// The MV that direct prediction scales: zero for intra, the top-left block's for a single MV, and
// a component-wise Median4 over the four luma blocks for 4MV.
BMv AnchorMv(const MbCode& code, const PictureGrids& grids, int mbX, int mbY) {
  if (code.kind == MbKind::kIntra)
    return {};
  const BlockGrid& luma = grids.planes[0];
  const BlockInfo& b0 = luma.At(2 * mbX, 2 * mbY);
  if (!code.fourMv)
    return {b0.mvx, b0.mvy};
  const BlockInfo& b1 = luma.At(2 * mbX + 1, 2 * mbY);
  const BlockInfo& b2 = luma.At(2 * mbX, 2 * mbY + 1);
  const BlockInfo& b3 = luma.At(2 * mbX + 1, 2 * mbY + 1);
  return {Median4(b0.mvx, b1.mvx, b2.mvx, b3.mvx), Median4(b0.mvy, b1.mvy, b2.mvy, b3.mvy)};
}

void CodeMbOfB(const BSources& pics, int mbX, int mbY, const BPictureParams& params,
               BMbCode& code) {
  // The chroma grid has one block per macroblock, so its size is the picture's size in
  // macroblocks.
  const int mbWidth = pics.grids.planes[1].width();
  const int mbHeight = pics.grids.planes[1].height();
  const size_t at = static_cast<size_t>(mbY) * mbWidth + mbX;
  const bool quarterPel = params.inter.search.quarterPel;
  const BMv anchor = pics.anchorMvs[at];
  const MbContext m{
      pics,
      params,
      mbX,
      mbY,
      PredictBMv(pics.forward, mbX, mbY, mbWidth, mbHeight, params.advanced),
      PredictBMv(pics.backward, mbX, mbY, mbWidth, mbHeight, params.advanced),
      DirectMv(anchor, mbX, mbY, mbWidth, mbHeight, params.fraction, false, quarterPel),
      DirectMv(anchor, mbX, mbY, mbWidth, mbHeight, params.fraction, true, quarterPel)};
  const BCandidate* best = nullptr;
  int64_t bestCost = 0;
  BCandidate direct;
  if (DirectUsable(m)) {
    BuildInter(m, BMode::kDirect, m.directF, m.directB, &direct);
    Keep(direct, Cost(direct, params), &best, &bestCost);
  }
  // Each direction is searched once, and the interpolated candidate reuses both results instead of
  // searching the pair jointly.
  const Motion f = Search(m, pics.past, m.predF, m.directF);
  const Motion b = Search(m, pics.future, m.predB, m.directB);
  BCandidate forward;
  BuildInter(m, BMode::kForward, {f.mvx, f.mvy}, {}, &forward);
  Keep(forward, Cost(forward, params), &best, &bestCost);
  BCandidate backward;
  BuildInter(m, BMode::kBackward, {}, {b.mvx, b.mvy}, &backward);
  Keep(backward, Cost(backward, params), &best, &bestCost);
  BCandidate interpolated;
  BuildInter(m, BMode::kInterpolated, {f.mvx, f.mvy}, {b.mvx, b.mvy}, &interpolated);
  Keep(interpolated, Cost(interpolated, params), &best, &bestCost);
  // Declared outside the branch because best may point to it afterwards. The forward candidate is
  // always kept or beaten, so best is not null here.
  BCandidate intra;
  if (best->b.code.kind != MbKind::kSkipped && WorthTryingOthers(best->mb, params.inter)) {
    AnalyzeIntraMb(pics.source, mbX, mbY, params.inter.intra, pics.grids, &intra.mb);
    intra.b = BMbCode{};
    intra.b.code = intra.mb.code;
    Keep(intra, Cost(intra, params), &best, &bestCost);
  }
  CommitMb(best->mb, mbX, mbY, pics.grids, pics.recon, nullptr);
  // Stored only after the choice, for the predictors of the macroblocks to the right and in the
  // row below.
  pics.forward[at] = best->forward;
  pics.backward[at] = best->backward;
  code = best->b;
}

namespace {

// BMVTYPE: 0 names the anchor nearer in time (backward from half way on), 10 the other one,
// 11 both.
void WriteBmvType(BitWriter& out, BMode mode, const BPictureParams& params) {
  if (mode == BMode::kInterpolated) {
    out.Put(3, 2);
    return;
  }
  // At exactly 128 backward counts as nearer and gets 0, forward 10. At 85 forward gets 0.
  const bool nearer = (mode == BMode::kBackward) == (params.fraction >= 128);
  if (nearer)
    out.PutBit(false);
  else
    out.Put(2, 2);
}

}  // namespace

void WriteBMb(BitWriter& out, const BMbCode& b, const BPictureParams& params, RawBPlanes raw,
              EscapeState& escape) {
  const MbCode& code = b.code;
  const bool intra = code.kind == MbKind::kIntra;
  const bool direct = !intra && b.mode == BMode::kDirect;
  const bool skipped = code.kind == MbKind::kSkipped;
  // When sent raw, these bits lead the macroblock, direct before skip; intra writes 0 for direct.
  if (raw.direct)
    out.PutBit(direct);
  if (raw.skip)
    out.PutBit(skipped);
  const InterPictureParams& ip = params.inter;
  const SearchParams& s = ip.search;
  const bool coefficients = code.cbpSymbol != 0;
  if (direct) {
    if (skipped)
      return;
    // BuildInter turns a direct macroblock with an empty pattern into a skipped one, so the
    // pattern follows without a flag.
    out.Put(kInterCbpcy[ip.cbpTable][code.cbpSymbol]);
    WriteMquant(out, ip.dquant, code.mquant);
    WriteInterBlocks(out, code, ip, escape);
    return;
  }
  if (skipped) {
    WriteBmvType(out, b.mode, params);
    return;
  }
  if (intra) {
    // Intra is signalled inside MVDATA, with a zero differential, and has no BMVTYPE.
    WriteMvData(out, s.mvTable, 0, 0, true, coefficients, s.quarterPel, s.range);
    WriteIntraMbAfterMvData(out, code, ip, escape);
    return;
  }
  if (b.mode == BMode::kInterpolated) {
    // The backward differential comes first; its flag says whether anything follows.
    const bool more = coefficients || b.fdx != 0 || b.fdy != 0;
    WriteMvData(out, s.mvTable, b.bdx, b.bdy, false, more, s.quarterPel, s.range);
    WriteBmvType(out, b.mode, params);
    // The forward differential is then zero and goes unsent.
    if (!more)
      return;
    WriteMvData(out, s.mvTable, b.fdx, b.fdy, false, coefficients, s.quarterPel, s.range);
  } else {
    const bool forward = b.mode == BMode::kForward;
    WriteMvData(out, s.mvTable, forward ? b.fdx : b.bdx, forward ? b.fdy : b.bdy, false,
                coefficients, s.quarterPel, s.range);
    WriteBmvType(out, b.mode, params);
  }
  // Nonzero differentials without coefficients end here; MVDATA has already told the decoder that
  // no pattern follows.
  if (!coefficients)
    return;
  out.Put(kInterCbpcy[ip.cbpTable][code.cbpSymbol]);
  WriteMquant(out, ip.dquant, code.mquant);
  WriteInterBlocks(out, code, ip, escape);
}

}  // namespace vantrel::vc1
