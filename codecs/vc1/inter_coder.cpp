#include "codecs/vc1/inter_coder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "codecs/vc1/field_macroblock.h"
#include "codecs/vc1/mv_prediction.h"
#include "codecs/vc1/pixel_kernels.h"
#include "codecs/vc1/residual_coder.h"
#include "codecs/vc1/scan_tables.h"
#include "codecs/vc1/search_range.h"
#include "codecs/vc1/transform.h"
#include "codecs/vc1/vlc_tables.h"

namespace vantrel::vc1 {

namespace {

// The chroma MV of a field predicting from the other parity: the offset comes before the
// fast-chroma rounding.
int OffsetChromaMv(int mv, int offset, bool fastUvMc) {
  int uv = ChromaMv(mv, false) + offset;
  if (fastUvMc)
    uv += uv < 0 ? (uv & 1) : -(uv & 1);
  return uv;
}

// offset: the field offset of the reference, in quarter pels.
void PredictWithOffset(const Picture& ref, int mbX, int mbY, int mvx, int mvy, int offset,
                       const InterPictureParams& params, MbCandidate* p) {
  const SearchParams& s = params.search;
  PredictLuma(ref.planes[0], mbX * 16, mbY * 16, 16, mvx, mvy + offset, s.filter, s.rnd, p->luma,
              16);
  const int uvx = ChromaMv(mvx, params.fastUvMc);
  const int uvy = OffsetChromaMv(mvy, offset, params.fastUvMc);
  PredictChromaPair(ref, mbX * 8, mbY * 8, uvx, uvy, s.rnd, p->chroma[0], p->chroma[1], 8);
}

void Predict(const Picture& ref, int mbX, int mbY, int mvx, int mvy,
             const InterPictureParams& params, MbCandidate* p) {
  PredictWithOffset(ref, mbX, mbY, mvx, mvy, params.field.mvOffsetY, params, p);
}

void LoadResidual(const Picture& source, const MbCandidate& pred, int mbX, int mbY, int k,
                  int16_t residual[64]) {
  const Plane& plane = source.planes[BlockOf(k, mbX, mbY).plane];
  SubtractBlock8x8(plane.Row(BlockY(k, mbY)) + BlockX(k, mbX), plane.stride(), pred.Block(k),
                   MbCandidate::Stride(k), residual);
}

// Codes the residual of block k against the candidate's prediction; true when it is coded.
bool CodeBlockResidual(const Picture& source, const MbCandidate& pred, int mbX, int mbY, int k,
                       const InterPictureParams& params, BlockCode* bc) {
  int16_t residual[64];
  LoadResidual(source, pred, mbX, mbY, k, residual);
  CodeResidual(residual, params.residual, bc);
  return bc->coded;
}

// Adds the block's decoded residual to its prediction, in place.
void AddResidual(const BlockCode& bc, const Quantizer& q, uint8_t* block, int stride) {
  if (!bc.coded)
    return;
  int16_t samples[64];
  DecodedResidual(bc, q, samples);
  AddBlock8x8(samples, block, stride);
}

}  // namespace

int Median4(int a, int b, int c, int d) {
  int v[4] = {a, b, c, d};
  std::sort(v, v + 4);
  return (v[1] + v[2]) / 2;
}

int CodeMbResidual(const Picture& source, int mbX, int mbY, const InterPictureParams& params,
                   MbCandidate* c) {
  int cbp = 0;
  for (int k = 0; k < 6; ++k) {
    BlockCode& bc = c->code.blocks[k];
    CodeBlockResidual(source, *c, mbX, mbY, k, params, &bc);
    cbp |= (bc.coded ? 1 : 0) << (5 - k);
  }
  c->code.cbpSymbol = cbp;
  return cbp;
}

void FinishInterMb(const Picture& source, int mbX, int mbY, const InterPictureParams& params,
                   int mvx, int mvy, MbCandidate* c) {
  for (int k = 0; k < 6; ++k) {
    const BlockPos pos = BlockOf(k, mbX, mbY);
    const BlockCode& bc = c->code.blocks[k];
    AddResidual(bc, params.quantizer, c->Block(k), MbCandidate::Stride(k));
    c->sse += BlockSse(source.planes[pos.plane], BlockX(k, mbX), BlockY(k, mbY), c->Block(k),
                       MbCandidate::Stride(k));
    BlockInfo& info = c->infos[k];
    info.mvx = static_cast<int16_t>(k < 4 ? mvx : ChromaMv(mvx, false));
    info.mvy = static_cast<int16_t>(k < 4 ? mvy : ChromaMv(mvy, false));
    info.pattern = CodedQuadrants(bc);
    info.transform = static_cast<uint8_t>(bc.transform);
  }
}

namespace {

// A skipped 1MV macroblock at `mv` with the given hybrid bit (-1 for none): the prediction
// and no residual; `residuals` get what is left of each block, whose squares are the error.
void PrepareSkip(const InterSources& pics, int mbX, int mbY, const InterPictureParams& params,
                 MvCandidate mv, int hybrid, MbCandidate* trial, int16_t residuals[6][64]) {
  // The candidate may hold another one: everything the skip does not set is cleared.
  trial->Clear();
  trial->code.kind = MbKind::kSkipped;
  trial->code.hybrid[0] = static_cast<int8_t>(hybrid);
  Predict(pics.reference, mbX, mbY, mv.x, mv.y, params, trial);
  for (int k = 0; k < 6; ++k) {
    LoadResidual(pics.source, *trial, mbX, mbY, k, residuals[k]);
    trial->sse += SumOfSquares64(residuals[k]);
    BlockInfo& info = trial->infos[k];
    info.mvx = static_cast<int16_t>(k < 4 ? mv.x : ChromaMv(mv.x, false));
    info.mvy = static_cast<int16_t>(k < 4 ? mv.y : ChromaMv(mv.y, false));
  }
}

// Up to the default complexity, a macroblock is skipped without a search where its residual at
// the predicted MV codes to nothing and leaves less error than six bits are worth at the lambda.
// Anything a coded macroblock sends with MV table 0 (an MV differential, or a pattern and
// coefficients) costs eight bits or more, so the comparison after a search would choose the skip
// too, but for rare cases such as a 4MV skip with other MVs. In still areas the search and its
// sub-pel steps cost many times this trial. Luma blocks first: most macroblocks that move show it
// there, and the first coded block ends the trial. The skip candidate is made in `skip`, where
// the comparison with the others finds it when the trial fails (*skipMade).
bool SkipsWithoutSearch(const InterSources& pics, int mbX, int mbY,
                        const InterPictureParams& params, const MvPredictor& pred,
                        MbCandidate* skip, bool* skipMade) {
  // Field pictures have no skipped macroblocks.
  if (params.search.complexity > 2 || !params.skipWhereCheaper || pred.hybrid ||
      params.field.active)
    return false;
  int16_t residuals[6][64];
  PrepareSkip(pics, mbX, mbY, params, {pred.x, pred.y}, -1, skip, residuals);
  *skipMade = true;
  constexpr int64_t kSkipBits = 6;
  if (skip->sse > kSkipBits * params.rdLambda)
    return false;
  // A block coded with the 8x8 transform stays coded with the others: their trials can wait.
  ResidualParams trial = params.residual;
  trial.variableTransform = false;
  for (int k = 0; k < 6; ++k) {
    BlockCode block;
    CodeResidual(residuals[k], trial, &block);
    if (block.coded)
      return false;
  }
  // The skip is the macroblock, with the marks of blocks the trial left uncoded.
  MbCode& code = skip->code;
  code.mquant = static_cast<uint8_t>(params.quantizer.index);
  for (BlockCode& block : code.blocks)
    block.subPattern = 0;
  return true;
}

MvPredictor PredictWholeMv(const BlockGrid& luma, int mbX, int mbY,
                           const InterPictureParams& params) {
  return params.field.active ? PredictFieldMv(luma, mbX, mbY, 0, true, params.mixedMv)
                             : PredictMv(luma, mbX, mbY, 0, true);
}

// The 1MV search in `ref`, whose field offset is `offset`.
Motion SearchWholeMb(const InterSources& pics, const Picture& ref, int mbX, int mbY,
                     const InterPictureParams& params, const MvPredictor& pred, int offset) {
  SearchParams s = params.search;
  if (s.adaptiveRadius) {
    s.radius = MacroblockSearchRadius(pics.grids.planes[0], mbX, mbY, pred, s.radius,
                                      s.range.rangeX() / 4);
  }
  // The search works on where the prediction lies; MVs are sent without the field offset.
  MvPredictor searchPred = pred;
  searchPred.y += offset;
  MvCandidate candidates[2];
  int count = 0;
  if (pred.hybrid) {
    candidates[count++] = {pred.ax, pred.ay + offset};
    candidates[count++] = {pred.cx, pred.cy + offset};
  }
  Motion motion = SearchMotion(pics.source.planes[0], ref.planes[0], mbX * 16, mbY * 16, 16,
                               searchPred, candidates, count, s);
  motion.mvy -= offset;
  // Predicting the bottom field from the top one, the vertical range moves up by one.
  if (offset > 0)
    motion.mvy = std::max(motion.mvy, -s.range.rangeY() + (s.quarterPel ? 1 : 2));
  return motion;
}

// The 1MV candidate in `out`; false, with nothing in `out`, where the skip candidate made in
// `skip` is the macroblock without a search.
bool AnalyzeInter(const InterSources& pics, int mbX, int mbY, const InterPictureParams& params,
                  MbCandidate* out, MbCandidate* skip, bool* skipMade, Motion* whole) {
  const SearchParams& s = params.search;
  const MvPredictor pred = PredictWholeMv(pics.grids.planes[0], mbX, mbY, params);
  if (SkipsWithoutSearch(pics, mbX, mbY, params, pred, skip, skipMade))
    return false;
  const Motion motion =
      SearchWholeMb(pics, pics.reference, mbX, mbY, params, pred, params.field.mvOffsetY);
  *whole = motion;
  out->Clear();
  MbCode& code = out->code;
  code.mquant = static_cast<uint8_t>(params.quantizer.index);
  if (*skipMade && motion.mvx == pred.x && motion.mvy == pred.y) {
    // The skip candidate has no residual: its samples are the prediction at the same MV.
    std::memcpy(out->luma, skip->luma, sizeof out->luma);
    std::memcpy(out->chroma, skip->chroma, sizeof out->chroma);
  } else {
    Predict(pics.reference, mbX, mbY, motion.mvx, motion.mvy, params, out);
  }
  const int cbp = CodeMbResidual(pics.source, mbX, mbY, params, out);
  const MvChoice choice =
      ChooseDifferential(pred, motion.mvx, motion.mvy, s.range, s.quarterPel, s.mvTable);
  const int unit = s.quarterPel ? 1 : 2;
  code.kind = cbp == 0 && choice.dx == 0 && choice.dy == 0 ? MbKind::kSkipped : MbKind::kInter;
  code.dmvX[0] = choice.dx / unit;
  code.dmvY[0] = choice.dy / unit;
  code.hybrid[0] = static_cast<int8_t>(choice.hybridBit);
  FinishInterMb(pics.source, mbX, mbY, params, motion.mvx, motion.mvy, out);
  return true;
}

// A skipped 1MV macroblock: the predicted MV, or with a hybrid bit the better of the top and
// left neighbours' MVs, and no residual.
void AnalyzeSkip(const InterSources& pics, int mbX, int mbY, const InterPictureParams& params,
                 MbCandidate* out, MbCandidate* scratch) {
  const MvPredictor pred = PredictWholeMv(pics.grids.planes[0], mbX, mbY, params);
  const MvCandidate options[2] = {
      pred.hybrid ? MvCandidate{pred.ax, pred.ay} : MvCandidate{pred.x, pred.y},
      {pred.cx, pred.cy}};
  int16_t residuals[6][64];
  for (int i = 0; i < (pred.hybrid ? 2 : 1); ++i) {
    PrepareSkip(pics, mbX, mbY, params, options[i], pred.hybrid ? (i == 0 ? 1 : 0) : -1,
                i == 0 ? out : scratch, residuals);
  }
  if (pred.hybrid && scratch->sse < out->sse)
    std::swap(*out, *scratch);
}

// The MV precision and ranges that predictors are scaled within; the search's vertical range
// is the halved one of two reference fields.
FieldMvScale TwoFieldScale(const SearchParams& s) {
  return {s.quarterPel, s.range.rangeX(), 2 * s.range.rangeY()};
}

// The predictor of block n of a 4MV macroblock. With two reference fields all four MVs refer to
// the field of the same parity; *flag: that takes the predictor flag.
MvPredictor Predict4MvBlock(const BlockGrid& luma, int mbX, int mbY, int n,
                            const InterPictureParams& params, bool* flag) {
  *flag = false;
  if (!params.field.active)
    return PredictMv(luma, mbX, mbY, n, false);
  if (!params.field.mvCode.twoReferences)
    return PredictFieldMv(luma, mbX, mbY, n, false, true);
  const TwoFieldPredictor both =
      PredictTwoFieldMv(luma, mbX, mbY, n, false, true, TwoFieldScale(params.search));
  *flag = both.dominantOpposite;
  return both.same;
}

// A block of 8x8 luma samples predicts the same as its quarter of the 16x16 prediction at the
// same MV where neither prediction moves its position in from past the picture's edges.
bool LumaQuartersUnclamped(const Plane& ref, int mbX, int mbY, int mvx, int mvy) {
  const int sx = mbX * 16 + (mvx >> 2);
  const int sy = mbY * 16 + (mvy >> 2);
  return sx >= -16 && sy >= -16 && sx + 8 <= ref.width() && sy + 8 <= ref.height();
}

// Four 8x8 MVs, each searched from the macroblock's and predicted from the blocks before it;
// the chroma MV is the median of the four. `inter` is the 1MV candidate coded at `whole`: a
// block whose prediction comes out the same as there codes the same, and it lends its code
// and reconstruction.
void AnalyzeInter4Mv(const InterSources& pics, int mbX, int mbY, const InterPictureParams& params,
                     const Motion& whole, const MbCandidate& inter, MbCandidate* out) {
  const SearchParams& s = params.search;
  BlockGrid& luma = pics.grids.planes[0];
  out->Clear();
  MbCode& code = out->code;
  code.fourMv = true;
  code.mquant = static_cast<uint8_t>(params.quantizer.index);
  if (params.field.mvCode.twoReferences)
    code.fieldReference = 0;
  int mvx[4];
  int mvy[4];
  // Field pictures offset the MVs of 1MV macroblocks.
  const bool lends = !params.field.active;
  const bool unclamped =
      lends && LumaQuartersUnclamped(pics.reference.planes[0], mbX, mbY, whole.mvx, whole.mvy);
  bool lent[6] = {};
  for (int n = 0; n < 4; ++n) {
    bool flag = false;
    const MvPredictor pred = Predict4MvBlock(luma, mbX, mbY, n, params, &flag);
    code.predictorFlags |= static_cast<uint8_t>(flag ? 1 << n : 0);
    MvCandidate candidates[3] = {{whole.mvx, whole.mvy}};
    int count = 1;
    if (pred.hybrid) {
      candidates[count++] = {pred.ax, pred.ay};
      candidates[count++] = {pred.cx, pred.cy};
    }
    const int x = mbX * 16 + (n & 1) * 8;
    const int y = mbY * 16 + (n >> 1) * 8;
    const Motion motion = SearchMotion(pics.source.planes[0], pics.reference.planes[0], x, y, 8,
                                       pred, candidates, count, s);
    mvx[n] = motion.mvx;
    mvy[n] = motion.mvy;
    // Later blocks of this macroblock predict from this one.
    BlockInfo& info = luma.At(2 * mbX + (n & 1), 2 * mbY + (n >> 1));
    info = BlockInfo{};
    info.mvx = static_cast<int16_t>(mvx[n]);
    info.mvy = static_cast<int16_t>(mvy[n]);
    lent[n] = unclamped && mvx[n] == whole.mvx && mvy[n] == whole.mvy;
    if (lent[n]) {
      for (int r = 0; r < 8; ++r)
        std::memcpy(out->Block(n) + r * 16, inter.Block(n) + r * 16, 8);
    } else {
      PredictLuma(pics.reference.planes[0], x, y, 8, mvx[n], mvy[n], s.filter, s.rnd, out->Block(n),
                  MbCandidate::Stride(n));
    }
    const MvChoice choice = ChooseDifferential(pred, mvx[n], mvy[n], s.range, true, s.mvTable);
    code.dmvX[n] = choice.dx;
    code.dmvY[n] = choice.dy;
    code.hybrid[n] = static_cast<int8_t>(choice.hybridBit);
  }
  const int tx = Median4(mvx[0], mvx[1], mvx[2], mvx[3]);
  const int ty = Median4(mvy[0], mvy[1], mvy[2], mvy[3]);
  const bool sameChroma = lends && ChromaMv(tx, false) == ChromaMv(whole.mvx, false) &&
                          ChromaMv(ty, false) == ChromaMv(whole.mvy, false);
  lent[4] = lent[5] = sameChroma;
  if (sameChroma) {
    std::memcpy(out->chroma, inter.chroma, sizeof out->chroma);
  } else {
    PredictChromaPair(pics.reference, mbX * 8, mbY * 8, ChromaMv(tx, params.fastUvMc),
                      ChromaMv(ty, params.fastUvMc), s.rnd, out->chroma[0], out->chroma[1], 8);
  }
  int cbp = 0;
  for (int k = 0; k < 6; ++k) {
    BlockCode& bc = code.blocks[k];
    if (lent[k])
      bc = inter.code.blocks[k];
    else
      CodeBlockResidual(pics.source, *out, mbX, mbY, k, params, &bc);
    const bool flag = ((code.predictorFlags >> k) & 1) != 0;
    const bool bit =
        k < 4 ? (bc.coded || code.dmvX[k] != 0 || code.dmvY[k] != 0 || flag) : bc.coded;
    if (k < 4)
      code.mvCoded[k] = bit;
    cbp |= (bit ? 1 : 0) << (5 - k);
  }
  code.cbpSymbol = cbp;
  code.kind = cbp == 0 ? MbKind::kSkipped : MbKind::kInter;
  for (int k = 0; k < 6; ++k) {
    const BlockPos pos = BlockOf(k, mbX, mbY);
    // The blocks lent by the 1MV candidate are its reconstruction already.
    if (!lent[k])
      AddResidual(code.blocks[k], params.quantizer, out->Block(k), MbCandidate::Stride(k));
    out->sse += BlockSse(pics.source.planes[pos.plane], BlockX(k, mbX), BlockY(k, mbY),
                         out->Block(k), MbCandidate::Stride(k));
    BlockInfo& info = out->infos[k];
    info.mvx = static_cast<int16_t>(k < 4 ? mvx[k] : ChromaMv(tx, false));
    info.mvy = static_cast<int16_t>(k < 4 ? mvy[k] : ChromaMv(ty, false));
    info.pattern = CodedQuadrants(code.blocks[k]);
    info.transform = static_cast<uint8_t>(code.blocks[k].transform);
  }
}

int64_t Bits(const MbCode& code, const InterPictureParams& params) {
  BitWriter scratch = BitWriter::Counter();
  EscapeState escape(params.quantizer.index < 8 || params.dquant.active);
  WriteInterMb(scratch, code, params, RawPlanes{}, escape);
  return scratch.BitCount();
}

// Distortion only weighs the error of the modes that cost more side information: a 4MV
// macroblock must remove an eighth of the error, an intra one a third.
int64_t Cost(const MbCandidate& c, const InterPictureParams& params) {
  if (params.rdModes)
    return c.sse + params.rdLambda * Bits(c.code, params);
  if (c.code.kind == MbKind::kIntra)
    return c.sse * 3 / 2;
  return c.code.fourMv ? c.sse * 8 / 7 : c.sse;
}

// A 1MV macroblock of a field P picture with two reference fields, coded with `motion` towards
// one of them. Without MVDATA the macroblock refers to the field most of its neighbours refer
// to; MVDATA's predictor flag says the other one.
void CodeTowardsField(const InterSources& pics, int mbX, int mbY, const InterPictureParams& params,
                      const TwoFieldPredictor& both, bool opposite, const Motion& motion,
                      MbCandidate* out) {
  const FieldPictureCode& field = params.field;
  const SearchParams& s = params.search;
  const int unit = s.quarterPel ? 1 : 2;
  out->Clear();
  MbCode& code = out->code;
  code.mquant = static_cast<uint8_t>(params.quantizer.index);
  code.fieldReference = static_cast<int8_t>(opposite);
  code.predictorFlags = opposite != both.dominantOpposite ? 1 : 0;
  PredictWithOffset(opposite ? *field.oppositeReference : pics.reference, mbX, mbY, motion.mvx,
                    motion.mvy, opposite ? field.oppositeOffsetY : 0, params, out);
  const int cbp = CodeMbResidual(pics.source, mbX, mbY, params, out);
  const MvChoice choice = ChooseDifferential(opposite ? both.opposite : both.same, motion.mvx,
                                             motion.mvy, s.range, s.quarterPel, s.mvTable);
  const bool nothingSent = cbp == 0 && choice.dx == 0 && choice.dy == 0 && !code.predictorFlags;
  code.kind = nothingSent ? MbKind::kSkipped : MbKind::kInter;
  code.dmvX[0] = choice.dx / unit;
  code.dmvY[0] = choice.dy / unit;
  code.hybrid[0] = static_cast<int8_t>(choice.hybridBit);
  FinishInterMb(pics.source, mbX, mbY, params, motion.mvx, motion.mvy, out);
  for (BlockInfo& info : out->infos)
    info.oppositeField = opposite;
}

// Searched and coded towards both fields; the cheaper kept in `out`.
void AnalyzeInterTwoFields(const InterSources& pics, int mbX, int mbY,
                           const InterPictureParams& params, MbCandidate* out, MbCandidate* scratch,
                           Motion* whole) {
  const TwoFieldPredictor both = PredictTwoFieldMv(pics.grids.planes[0], mbX, mbY, 0, true,
                                                   params.mixedMv, TwoFieldScale(params.search));
  Motion motion[2];
  for (int opposite = 0; opposite < 2; ++opposite) {
    const Picture& ref = opposite ? *params.field.oppositeReference : pics.reference;
    motion[opposite] =
        SearchWholeMb(pics, ref, mbX, mbY, params, opposite ? both.opposite : both.same,
                      opposite ? params.field.oppositeOffsetY : 0);
    CodeTowardsField(pics, mbX, mbY, params, both, opposite != 0, motion[opposite],
                     opposite ? scratch : out);
  }
  const bool opposite = Cost(*scratch, params) < Cost(*out, params);
  if (opposite)
    std::swap(*out, *scratch);
  *whole = motion[opposite];
}

}  // namespace

void SetQuantizer(InterPictureParams& p, const Quantizer& q) {
  p.quantizer = q;
  p.search.lambda = std::max(1, q.acStep() / 2);
  p.intra.quantizer = q;
  p.residual.quantizer = q;
  p.rdLambda = std::max(1, q.pq() * q.pq() * 85 / 100);
  if (p.lambdaBoost > 1) {
    p.rdLambda *= p.lambdaBoost;
    // The search weighs MV bits against absolute, not squared, differences.
    p.search.lambda = static_cast<int>(p.search.lambda * std::sqrt(p.lambdaBoost));
  }
  p.residual.lambda = p.rdLambda;
}

bool CarriesQuantizer(const MbCode& code) {
  if (code.kind == MbKind::kIntra)
    return true;
  if (code.kind == MbKind::kSkipped)
    return false;
  for (const BlockCode& block : code.blocks) {
    if (block.coded)
      return true;
  }
  return false;
}

// Intra and 4MV are worth their analysis where the 1MV prediction left more error than a
// quarter of the quantiser's noise (step^2 / 12 a sample), and always at the higher complexities.
bool WorthTryingOthers(const MbCandidate& inter, const InterPictureParams& params) {
  if (params.search.complexity >= 3)
    return true;
  const int64_t step = params.quantizer.acStep();
  return inter.sse * 12 > 384 * step * step / 4;
}

void SkipMb(const InterSources& pics, int mbX, int mbY, MbCode& code) {
  MbCandidate c;
  c.code.kind = MbKind::kSkipped;
  for (int k = 0; k < 6; ++k) {
    const BlockPos pos = BlockOf(k, mbX, mbY);
    const Plane& ref = pics.reference.planes[pos.plane];
    for (int r = 0; r < 8; ++r) {
      const uint8_t* src = ref.Row(BlockY(k, mbY) + r) + BlockX(k, mbX);
      std::memcpy(c.Block(k) + r * MbCandidate::Stride(k), src, 8);
    }
  }
  CommitMb(c, mbX, mbY, pics.grids, pics.recon, pics.signedOut);
  code = c.code;
}

// How many times the best candidate's cost an intra one with rounded levels may cost and still be
// tried with levels chosen on rate and distortion, which can take half its cost off. Intra
// candidates are analysed too often for that below complexity 3: there only those that win
// with rounded levels take them.
int64_t IntraRdReach(const InterPictureParams& params) {
  return params.search.complexity >= 3 ? 2 : 1;
}

void CodeMbOfP(const InterSources& pics, int mbX, int mbY, const InterPictureParams& params,
               MbCode& code) {
  // The candidates of each thread serve every macroblock it codes: each analysis sets what it
  // leaves behind, and a new one would cost more to clear than the analyses that fill it.
  thread_local MbCandidate candidates[4];
  MbCandidate& inter = candidates[0];
  MbCandidate& fourMv = candidates[1];
  MbCandidate& intra = candidates[2];
  MbCandidate& skip = candidates[3];
  Motion whole;
  bool skipMade = false;
  const bool twoFields = params.field.active && params.field.mvCode.twoReferences;
  const MbCandidate* chosen = &inter;
  if (twoFields) {
    AnalyzeInterTwoFields(pics, mbX, mbY, params, &inter, &skip, &whole);
  } else if (!AnalyzeInter(pics, mbX, mbY, params, &inter, &skip, &skipMade, &whole)) {
    chosen = &skip;
  }
  if (chosen->code.kind == MbKind::kSkipped) {
    CommitMb(*chosen, mbX, mbY, pics.grids, pics.recon, pics.signedOut);
    code = chosen->code;
    return;
  }
  int64_t best = Cost(inter, params);
  const bool others = WorthTryingOthers(inter, params);
  if (params.mixedMv && params.search.complexity >= 1 && others) {
    AnalyzeInter4Mv(pics, mbX, mbY, params, whole, inter, &fourMv);
    const int64_t cost = Cost(fourMv, params);
    if (cost < best) {
      best = cost;
      chosen = &fourMv;
    }
  }
  if (others) {
    AnalyzeIntraMb(pics.source, mbX, mbY, params.intra, pics.grids, &intra);
    int64_t cost = Cost(intra, params);
    // Levels chosen on rate and distortion, where rounded ones come near enough to win with them.
    if (params.residual.rdQuantization && cost < best * IntraRdReach(params)) {
      IntraPictureParams rd = params.intra;
      rd.rdLambda = params.rdLambda;
      AnalyzeIntraMb(pics.source, mbX, mbY, rd, pics.grids, &intra);
      cost = Cost(intra, params);
    }
    if (cost < best) {
      best = cost;
      chosen = &intra;
    }
  }
  if (params.skipWhereCheaper && !twoFields) {
    // The 4MV candidate is done with by now: its space serves the second skip MV.
    if (!skipMade)
      AnalyzeSkip(pics, mbX, mbY, params, &skip, chosen == &fourMv ? &intra : &fourMv);
    auto rdCost = [&params](const MbCandidate& c) {
      return c.sse + params.rdLambda * Bits(c.code, params);
    };
    // `best` is the chosen one's cost, on rate and distortion too where the modes are.
    if (rdCost(skip) <= (params.rdModes ? best : rdCost(*chosen)))
      chosen = &skip;
  }
  CommitMb(*chosen, mbX, mbY, pics.grids, pics.recon, pics.signedOut);
  code = chosen->code;
}

namespace {

// With the variable-size transform the first coded block's type comes in TTMB (before the
// blocks), every later one's in TTBLK; 4x4 blocks then send their sub-block pattern.
void WriteTransformType(BitWriter& out, const BlockCode& bc, const InterPictureParams& params,
                        bool first) {
  const int type = TransformSyntax(bc);
  if (!first)
    out.Put(kTtblk[params.ttIndex][TtblkSymbol(params.ttIndex, type)]);
  if (bc.transform == TransformType::k4x4)
    out.Put(kSubblkpat[params.ttIndex][bc.subPattern - 1]);
}

}  // namespace

void WriteInterBlocks(BitWriter& out, const MbCode& code, const InterPictureParams& params,
                      EscapeState& escape) {
  const bool variable = params.residual.variableTransform;
  bool first = true;
  if (variable) {
    for (int k = 0; k < 6; ++k) {
      if (code.blocks[k].coded) {
        out.Put(kTtmb[params.ttIndex][TransformSyntax(code.blocks[k])]);
        break;
      }
    }
  }
  for (int k = 0; k < 6; ++k) {
    const BlockCode& bc = code.blocks[k];
    if (!bc.coded)
      continue;
    if (variable)
      WriteTransformType(out, bc, params, first);
    first = false;
    WriteResidual(out, bc, params.acSet, escape, params.residual.advancedScans,
                  params.residual.interlacedScans);
  }
}

namespace {

// A 4MV macroblock: the pattern first, whose luma bits say which blocks send MVDATA; each
// block's MVDATA and hybrid bit in turn; then the coefficients.
void Write4MvMb(BitWriter& out, const MbCode& code, const InterPictureParams& params,
                EscapeState& escape) {
  const bool skipped = code.kind == MbKind::kSkipped;
  if (!skipped)
    out.Put(kInterCbpcy[params.cbpTable][code.cbpSymbol]);
  for (int n = 0; n < 4; ++n) {
    if (!skipped && code.mvCoded[n]) {
      WriteMvData(out, params.search.mvTable, code.dmvX[n], code.dmvY[n], false,
                  code.blocks[n].coded, true, params.search.range);
    }
    if (code.hybrid[n] >= 0)
      out.PutBit(code.hybrid[n] != 0);
  }
  if (skipped)
    return;
  if (CarriesQuantizer(code))
    WriteMquant(out, params.dquant, code.mquant);
  WriteInterBlocks(out, code, params, escape);
}

}  // namespace

void WriteIntraMbAfterMvData(BitWriter& out, const MbCode& code, const InterPictureParams& params,
                             EscapeState& escape) {
  // Without coefficients the quantiser comes before ACPRED, otherwise after the coded pattern.
  const bool coefficients = code.cbpSymbol != 0;
  if (!coefficients)
    WriteMquant(out, params.dquant, code.mquant);
  out.PutBit(code.acPred);
  if (coefficients) {
    out.Put(kInterCbpcy[params.cbpTable][code.cbpSymbol]);
    WriteMquant(out, params.dquant, code.mquant);
  }
  WriteIntraBlocks(out, code, params.intra, escape);
}

void WriteInterMb(BitWriter& out, const MbCode& code, const InterPictureParams& params,
                  RawPlanes raw, EscapeState& escape) {
  if (params.field.active) {
    WriteFieldInterMb(out, code, params, escape);
    return;
  }
  const bool skipped = code.kind == MbKind::kSkipped;
  if (raw.mvType)
    out.PutBit(code.fourMv);
  if (raw.skip)
    out.PutBit(skipped);
  if (code.fourMv) {
    Write4MvMb(out, code, params, escape);
    return;
  }
  if (skipped) {
    if (code.hybrid[0] >= 0)
      out.PutBit(code.hybrid[0] != 0);
    return;
  }
  const SearchParams& s = params.search;
  const bool coefficients = code.cbpSymbol != 0;
  const bool intra = code.kind == MbKind::kIntra;
  WriteMvData(out, s.mvTable, code.dmvX[0], code.dmvY[0], intra, coefficients, s.quarterPel,
              s.range);
  if (intra) {
    WriteIntraMbAfterMvData(out, code, params, escape);
    return;
  }
  if (code.hybrid[0] >= 0)
    out.PutBit(code.hybrid[0] != 0);
  if (!coefficients)
    return;
  out.Put(kInterCbpcy[params.cbpTable][code.cbpSymbol]);
  WriteMquant(out, params.dquant, code.mquant);
  WriteInterBlocks(out, code, params, escape);
}

}  // namespace vantrel::vc1
