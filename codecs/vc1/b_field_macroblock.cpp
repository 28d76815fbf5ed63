#include "codecs/vc1/b_field_macroblock.h"

#include <algorithm>

#include "codecs/vc1/b_fraction.h"
#include "codecs/vc1/field_macroblock.h"
#include "codecs/vc1/interlaced_mv_data.h"
#include "codecs/vc1/interlaced_vlc_tables.h"
#include "codecs/vc1/intra_coder.h"
#include "codecs/vc1/mb_quantizer.h"
#include "codecs/vc1/motion_comp.h"
#include "codecs/vc1/motion_search.h"

namespace vantrel::vc1 {

namespace {

// An MV as the decoder arrives at it, quarter pel, and the field it refers to.
struct FieldMv {
  int x = 0;
  int y = 0;
  bool opposite = false;
};

// A field predicting from the other parity reads half a line off: the bottom field's
// prediction lies two quarter pels down, the top field's two up.
int FieldOffset(const BFieldPictureParams& p, bool opposite) {
  if (!opposite)
    return 0;
  return p.secondField ? 2 : -2;
}

// The bottom field's MVs towards the top field wrap one quarter pel higher.
int WrapBias(const BFieldPictureParams& p, bool opposite) {
  return p.secondField && opposite ? 1 : 0;
}

MvPredictor PredictorOf(const TwoFieldPredictor& both, bool opposite) {
  MvPredictor p = opposite ? both.opposite : both.same;
  p.hybrid = false;  // B fields have no hybrid prediction
  return p;
}

struct MbContext {
  const BFieldSources& pics;
  const BFieldPictureParams& params;
  int mbX;
  int mbY;
  TwoFieldPredictor pred[2];
  FieldMv direct[2];
};

// What a direction the macroblock does not use leaves for its neighbours: the predictor of the
// field most neighbours refer to, with a zero differential.
FieldMv Unused(const MbContext& m, int dir) {
  const bool opposite = m.pred[dir].dominantOpposite;
  const MvPredictor p = PredictorOf(m.pred[dir], opposite);
  const MvRange& r = m.params.inter.search.range;
  const int ry = r.rangeY();
  const int bias = WrapBias(m.params, opposite);
  return {WrapMv(p.x, r.rangeX()), ((p.y + ry - bias) & (2 * ry - 1)) - ry + bias, opposite};
}

// The MV moved into the span the decoder's wrap leaves unchanged, on the picture's MV unit.
FieldMv InsideWrap(const MbContext& m, int x, int y, bool opposite) {
  const SearchParams& s = m.params.inter.search;
  const bool half = !s.quarterPel;
  const int bias = WrapBias(m.params, opposite);
  auto fit = [half](int v, int low, int high) {
    if (half) {
      low += low & 1;
      high -= high & 1;
    }
    return std::clamp(v, low, high);
  };
  const int rx = s.range.rangeX();
  const int ry = s.range.rangeY();
  return {fit(x, -rx, rx - 1), fit(y, -ry + bias, ry - 1 + bias), opposite};
}

// The chroma MV of one luma MV component and its field offset. Fast chroma MC rounds odd values
// toward zero, and away from it in the backward half of an averaged prediction.
int ChromaOf(int mv, int offset, bool fastUvMc, bool averagedHalf) {
  const int uv = ChromaMv(mv, false) + offset;
  if (!fastUvMc || (uv & 1) == 0)
    return uv;
  const int towardZero = uv < 0 ? 1 : -1;
  return uv + (averagedHalf ? -towardZero : towardZero);
}

void PredictFrom(const MbContext& m, int dir, const FieldMv& mv, bool averagedHalf,
                 uint8_t luma[256], uint8_t chroma[2][64]) {
  const InterPictureParams& ip = m.params.inter;
  const SearchParams& s = ip.search;
  const Picture& ref = *m.pics.references[dir][mv.opposite];
  const int offset = FieldOffset(m.params, mv.opposite);
  PredictLuma(ref.planes[0], m.mbX * 16, m.mbY * 16, 16, mv.x, mv.y + offset, s.filter, s.rnd, luma,
              16);
  const int uvx = ChromaOf(mv.x, 0, ip.fastUvMc, averagedHalf);
  const int uvy = ChromaOf(mv.y, offset, ip.fastUvMc, averagedHalf);
  for (int c = 0; c < 2; ++c)
    PredictChroma(ref.planes[c + 1], m.mbX * 8, m.mbY * 8, uvx, uvy, s.rnd, chroma[c], 8);
}

// The backward prediction averaged into the forward one, rounding up.
void Average(uint8_t* dst, const uint8_t* src, int n) {
  for (int i = 0; i < n; ++i)
    dst[i] = static_cast<uint8_t>((dst[i] + src[i] + 1) >> 1);
}

struct Candidate {
  MbCandidate mb;
  BFieldMbCode b;
  FieldMv stored[2];  // what the macroblock leaves for its neighbours, per direction
  FieldMv blocks[4];  // 4MV: those of its direction, per block
};

bool Sends(const BFieldMbCode& b, int dir) {
  return b.dx[dir] != 0 || b.dy[dir] != 0 || b.flag[dir];
}

bool SendsBlock(const BFieldMbCode& b, int n) {
  return b.blockDx[n] != 0 || b.blockDy[n] != 0 || b.blockFlag[n];
}

// 4MVBP: the blocks that send MVDATA, bit 3 block 0.
int BlockPattern(const BFieldMbCode& b) {
  int pattern = 0;
  for (int n = 0; n < 4; ++n)
    pattern |= (SendsBlock(b, n) ? 1 : 0) << (3 - n);
  return pattern;
}

void SetDifferential(const MbContext& m, int dir, const FieldMv& mv, BFieldMbCode* code) {
  const SearchParams& s = m.params.inter.search;
  const TwoFieldPredictor& both = m.pred[dir];
  const MvChoice d = ChooseDifferential(PredictorOf(both, mv.opposite), mv.x, mv.y, s.range,
                                        s.quarterPel, s.mvTable);
  const int unit = s.quarterPel ? 1 : 2;
  code->dx[dir] = d.dx / unit;
  code->dy[dir] = d.dy / unit;
  code->flag[dir] = mv.opposite != both.dominantOpposite;
}

// The residual against the candidate's prediction, coded and added back.
void FinishResidual(const MbContext& m, Candidate* c) {
  const InterPictureParams& ip = m.params.inter;
  CodeMbResidual(m.pics.source, m.mbX, m.mbY, ip, &c->mb);
  FinishInterMb(m.pics.source, m.mbX, m.mbY, ip, 0, 0, &c->mb);
  c->mb.code.kind = MbKind::kInter;
}

// Prediction, residual and reconstruction of one inter mode with the given MVs.
void Build(const MbContext& m, BMode mode, const FieldMv& f, const FieldMv& b, Candidate* c) {
  const InterPictureParams& ip = m.params.inter;
  c->mb.Clear();
  c->mb.code.mquant = static_cast<uint8_t>(ip.quantizer.index);
  const bool useF = mode != BMode::kBackward;
  const bool useB = mode != BMode::kForward;
  if (useF) {
    PredictFrom(m, kForward, f, false, c->mb.luma, c->mb.chroma);
  } else {
    PredictFrom(m, kBackward, b, false, c->mb.luma, c->mb.chroma);
  }
  if (useF && useB) {
    uint8_t luma[256];
    uint8_t chroma[2][64];
    PredictFrom(m, kBackward, b, true, luma, chroma);
    Average(c->mb.luma, luma, 256);
    Average(c->mb.chroma[0], chroma[0], 64);
    Average(c->mb.chroma[1], chroma[1], 64);
  }
  FinishResidual(m, c);
  BFieldMbCode& code = c->b;
  code = BFieldMbCode{};
  code.mode = mode;
  c->stored[kForward] = useF ? f : Unused(m, kForward);
  c->stored[kBackward] = useB ? b : Unused(m, kBackward);
  if (mode != BMode::kDirect) {
    if (useF)
      SetDifferential(m, kForward, f, &code);
    if (useB)
      SetDifferential(m, kBackward, b, &code);
  }
  code.code = c->mb.code;
}

int64_t Bits(const BFieldMbCode& code, const BFieldPictureParams& params) {
  BitWriter scratch = BitWriter::Counter();
  EscapeState escape(params.inter.quantizer.index < 8 || params.inter.dquant.active);
  WriteBFieldMb(scratch, code, params, false, escape);
  return scratch.BitCount();
}

int64_t Cost(const Candidate& c, const BFieldPictureParams& params) {
  if (params.inter.rdModes)
    return c.mb.sse + params.inter.rdLambda * Bits(c.b, params);
  return c.b.code.kind == MbKind::kIntra ? c.mb.sse * 3 / 2 : c.mb.sse;
}

// Players' fast half-pel bilinear routines round differently when RND is set: such pictures
// keep to whole-pel luma MVs, so direct MVs that are not whole are not taken.
bool DirectUsable(const MbContext& m) {
  if (m.params.inter.search.fractional)
    return true;
  return ((m.direct[0].x | m.direct[0].y | m.direct[1].x | m.direct[1].y) & 3) == 0;
}

// The search of the macroblock (n < 0) or of its 8x8 luma block n towards one reference field,
// from `pred` and a start.
FieldMv Search(const MbContext& m, int dir, bool opposite, int n, MvPredictor pred,
               const FieldMv& start) {
  SearchParams s = m.params.inter.search;
  const Picture& ref = *m.pics.references[dir][opposite];
  if (s.refChroma[0] != nullptr) {
    s.refChroma[0] = &ref.planes[1];
    s.refChroma[1] = &ref.planes[2];
  }
  // The search works on where the prediction lies; MVs are sent without the field offset.
  const int offset = FieldOffset(m.params, opposite);
  pred.y += offset;
  const MvCandidate candidates[1] = {{start.x, start.y + offset}};
  const int x = m.mbX * 16 + (n < 0 ? 0 : (n & 1) * 8);
  const int y = m.mbY * 16 + (n < 0 ? 0 : (n >> 1) * 8);
  const Motion motion = SearchMotion(m.pics.source.planes[0], ref.planes[0], x, y, n < 0 ? 16 : 8,
                                     pred, candidates, 1, s);
  return InsideWrap(m, motion.mvx, motion.mvy - offset, opposite);
}

// A forward or backward macroblock with four MVs, all towards the field of `whole`, each block
// searched near that MV of the macroblock. The MV store of the direction takes each block's MV
// at once: the later blocks predict from it.
void Build4Mv(const MbContext& m, int dir, const FieldMv& whole, Candidate* c) {
  const InterPictureParams& ip = m.params.inter;
  const SearchParams& s = ip.search;
  const bool opposite = whole.opposite;
  const Picture& ref = *m.pics.references[dir][opposite];
  const int offset = FieldOffset(m.params, opposite);
  BlockGrid& store = *m.pics.mvs[dir];
  c->mb.Clear();
  c->mb.code.mquant = static_cast<uint8_t>(ip.quantizer.index);
  int mvx[4];
  int mvy[4];
  BFieldMbCode code;
  code.mode = dir == kForward ? BMode::kForward : BMode::kBackward;
  for (int n = 0; n < 4; ++n) {
    const TwoFieldPredictor both =
        PredictTwoFieldMv(store, m.mbX, m.mbY, n, false, true, m.params.scale[dir]);
    const MvPredictor pred = PredictorOf(both, opposite);
    const FieldMv mv = Search(m, dir, opposite, n, pred, whole);
    c->blocks[n] = mv;
    mvx[n] = mv.x;
    mvy[n] = mv.y;
    BlockInfo& info = store.At(2 * m.mbX + (n & 1), 2 * m.mbY + (n >> 1));
    info = BlockInfo{};
    info.mvx = static_cast<int16_t>(mv.x);
    info.mvy = static_cast<int16_t>(mv.y);
    info.oppositeField = opposite;
    const MvChoice d = ChooseDifferential(pred, mv.x, mv.y, s.range, true, s.mvTable);
    code.blockDx[n] = d.dx;
    code.blockDy[n] = d.dy;
    code.blockFlag[n] = opposite != both.dominantOpposite;
    PredictLuma(ref.planes[0], m.mbX * 16 + (n & 1) * 8, m.mbY * 16 + (n >> 1) * 8, 8, mv.x,
                mv.y + offset, s.filter, s.rnd, c->mb.Block(n), MbCandidate::Stride(n));
  }
  // The chroma MV of four luma MVs of one field takes the field offset after the fast-chroma
  // rounding.
  const int uvx = ChromaMv(Median4(mvx[0], mvx[1], mvx[2], mvx[3]), ip.fastUvMc);
  const int uvy = ChromaMv(Median4(mvy[0], mvy[1], mvy[2], mvy[3]), ip.fastUvMc) + offset;
  for (int p = 0; p < 2; ++p)
    PredictChroma(ref.planes[p + 1], m.mbX * 8, m.mbY * 8, uvx, uvy, s.rnd, c->mb.chroma[p], 8);
  FinishResidual(m, c);
  c->mb.code.fourMv = true;
  c->stored[dir] = whole;
  c->stored[1 - dir] = Unused(m, 1 - dir);
  code.code = c->mb.code;
  c->b = code;
}

void Keep(const Candidate& candidate, int64_t cost, const Candidate** best, int64_t* bestCost) {
  if (*best == nullptr || cost < *bestCost) {
    *best = &candidate;
    *bestCost = cost;
  }
}

int FirstDirection(const BFieldMbCode& b) {
  return b.mode == BMode::kBackward ? kBackward : kForward;
}

void Store(const BFieldSources& pics, int mbX, int mbY, const Candidate& c) {
  const bool intra = c.b.code.kind == MbKind::kIntra;
  const bool fourMv = c.b.code.fourMv;
  for (int dir = 0; dir < 2; ++dir) {
    for (int n = 0; n < 4; ++n) {
      const FieldMv& mv = fourMv && dir == FirstDirection(c.b) ? c.blocks[n] : c.stored[dir];
      BlockInfo info;
      info.intra = intra;
      if (!intra) {
        info.mvx = static_cast<int16_t>(mv.x);
        info.mvy = static_cast<int16_t>(mv.y);
        info.oppositeField = mv.opposite;
      }
      pics.mvs[dir]->At(2 * mbX + (n & 1), 2 * mbY + (n >> 1)) = info;
    }
  }
}

FieldMbMode BFieldMode(const BFieldMbCode& b) {
  if (b.code.kind == MbKind::kIntra)
    return FieldMode(b.code);
  const bool coefficients = b.code.cbpSymbol != 0;
  if (b.code.fourMv)
    return coefficients ? kFieldFourMvCoded : kFieldFourMv;
  const bool mv = b.mode != BMode::kDirect && Sends(b, FirstDirection(b));
  if (coefficients)
    return mv ? kFieldInterMvCoded : kFieldInterCoded;
  return mv ? kFieldInterMvOnly : kFieldInterNothing;
}

struct MvData {
  int dx;
  int dy;
  bool flag;
};

// The MVDATA the macroblock sends, in order.
int SentMvs(const BFieldMbCode& b, MvData out[4]) {
  int count = 0;
  if (b.code.kind == MbKind::kIntra || b.mode == BMode::kDirect)
    return 0;
  if (b.code.fourMv) {
    for (int n = 0; n < 4; ++n) {
      if (SendsBlock(b, n))
        out[count++] = {b.blockDx[n], b.blockDy[n], b.blockFlag[n]};
    }
    return count;
  }
  for (const int dir : {kForward, kBackward}) {
    const bool used = dir == kForward ? b.mode != BMode::kBackward : b.mode != BMode::kForward;
    if (used && Sends(b, dir))
      out[count++] = {b.dx[dir], b.dy[dir], b.flag[dir]};
  }
  return count;
}

const VlcCode& ModeCode(const FieldPictureCode& field, FieldMbMode mode, int table) {
  return field.mixedMv ? kFieldMbModeMixed[table][mode] : kFieldMbMode1Mv[table][mode];
}

}  // namespace

void CodeBFieldMb(const BFieldSources& pics, int mbX, int mbY, const BFieldPictureParams& params,
                  BFieldMbCode& code) {
  const int mbWidth = pics.grids.planes[1].width();
  const size_t at = static_cast<size_t>(mbY) * mbWidth + mbX;
  const InterPictureParams& ip = params.inter;
  const bool quarterPel = ip.search.quarterPel;
  MbContext m{pics, params, mbX, mbY, {}, {}};
  const FieldAnchorMv& anchor = pics.anchor[at];
  for (int dir = 0; dir < 2; ++dir) {
    m.pred[dir] =
        PredictTwoFieldMv(*pics.mvs[dir], mbX, mbY, 0, true, ip.field.mixedMv, params.scale[dir]);
    const bool backward = dir == kBackward;
    m.direct[dir] = {ScaleDirectMv(anchor.x, params.fraction, backward, quarterPel),
                     ScaleDirectMv(anchor.y, params.fraction, backward, quarterPel),
                     anchor.opposite};
  }
  const Candidate* best = nullptr;
  int64_t bestCost = 0;
  Candidate direct;
  if (DirectUsable(m)) {
    Build(m, BMode::kDirect, m.direct[kForward], m.direct[kBackward], &direct);
    Keep(direct, Cost(direct, params), &best, &bestCost);
  }
  // Each direction towards either of its fields; the cheaper MV of each also goes into the
  // interpolated candidate.
  Candidate single[2][2];
  FieldMv chosen[2];
  for (int dir = 0; dir < 2; ++dir) {
    const BMode mode = dir == kForward ? BMode::kForward : BMode::kBackward;
    const Candidate* bestOfDir = nullptr;
    int64_t bestOfDirCost = 0;
    for (int opposite = 0; opposite < 2; ++opposite) {
      const FieldMv mv =
          Search(m, dir, opposite != 0, -1, PredictorOf(m.pred[dir], opposite != 0), m.direct[dir]);
      Candidate& c = single[dir][opposite];
      Build(m, mode, dir == kForward ? mv : FieldMv{}, dir == kBackward ? mv : FieldMv{}, &c);
      const int64_t cost = Cost(c, params);
      if (bestOfDir == nullptr || cost < bestOfDirCost)
        chosen[dir] = mv;
      Keep(c, cost, &bestOfDir, &bestOfDirCost);
    }
    Keep(*bestOfDir, bestOfDirCost, &best, &bestCost);
  }
  Candidate interpolated;
  Build(m, BMode::kInterpolated, chosen[kForward], chosen[kBackward], &interpolated);
  Keep(interpolated, Cost(interpolated, params), &best, &bestCost);
  const bool others = WorthTryingOthers(best->mb, ip);
  Candidate fourMv[2];
  if (ip.field.mixedMv && ip.search.complexity >= 1 && others) {
    for (int dir = 0; dir < 2; ++dir) {
      Build4Mv(m, dir, chosen[dir], &fourMv[dir]);
      Keep(fourMv[dir], Cost(fourMv[dir], params), &best, &bestCost);
    }
  }
  Candidate intra;
  if (others) {
    AnalyzeIntraMb(pics.source, mbX, mbY, ip.intra, pics.grids, &intra.mb);
    intra.b = BFieldMbCode{};
    intra.b.code = intra.mb.code;
    Keep(intra, Cost(intra, params), &best, &bestCost);
  }
  CommitMb(best->mb, mbX, mbY, pics.grids, pics.recon, nullptr);
  Store(pics, mbX, mbY, *best);
  code = best->b;
}

void WriteBFieldMb(BitWriter& out, const BFieldMbCode& b, const BFieldPictureParams& params,
                   bool rawForward, EscapeState& escape) {
  const InterPictureParams& ip = params.inter;
  const FieldPictureCode& field = ip.field;
  const MbCode& code = b.code;
  if (code.kind == MbKind::kIntra) {
    WriteFieldInterMb(out, code, ip, escape);
    return;
  }
  out.Put(ModeCode(field, BFieldMode(b), field.mbModeTable));
  const bool forward = b.mode == BMode::kForward;
  if (rawForward)
    out.PutBit(forward);
  if (code.fourMv) {
    // 4MV macroblocks FORWARDMB does not mark are backward.
    out.Put(kFourMvBlockPattern[field.blockPatternTable][BlockPattern(b)]);
  } else {
    // BMVTYPE of the macroblocks FORWARDMB does not mark: 0 backward, 10 direct, 11 interpolated
    // (then whether a backward MVDATA follows).
    switch (b.mode) {
      case BMode::kForward:
        break;
      case BMode::kBackward:
        out.PutBit(false);
        break;
      case BMode::kDirect:
        out.Put(2, 2);
        break;
      case BMode::kInterpolated:
        out.Put(3, 2);
        out.PutBit(Sends(b, kBackward));
        break;
    }
  }
  MvData mvs[4];
  const int sent = SentMvs(b, mvs);
  for (int i = 0; i < sent; ++i)
    WriteInterlacedMvData(out, field.mvCode, mvs[i].dx, mvs[i].dy, mvs[i].flag);
  if (code.cbpSymbol == 0)
    return;
  out.Put(kInterlacedCbpcy[field.cbpTable][code.cbpSymbol - 1]);
  WriteMquant(out, ip.dquant, code.mquant);
  WriteInterBlocks(out, code, ip, escape);
}

void ChooseBFieldTables(const std::vector<BFieldMbCode>& codes, FieldPictureCode* field) {
  int64_t mbMode[8] = {};
  int64_t cbp[8] = {};
  int64_t mv[8] = {};
  int64_t blockPattern[4] = {};
  InterlacedMvCode mvCode = field->mvCode;
  for (const BFieldMbCode& b : codes) {
    const FieldMbMode mode = BFieldMode(b);
    const int pattern = b.code.cbpSymbol;
    MvData mvs[4];
    const int sent = SentMvs(b, mvs);
    for (int t = 0; t < 8; ++t) {
      mbMode[t] += ModeCode(*field, mode, t).length;
      if (pattern != 0)
        cbp[t] += kInterlacedCbpcy[t][pattern - 1].length;
      if (b.code.fourMv && t < 4)
        blockPattern[t] += kFourMvBlockPattern[t][BlockPattern(b)].length;
      mvCode.table = t;
      for (int i = 0; i < sent; ++i)
        mv[t] += InterlacedMvDataBits(mvCode, mvs[i].dx, mvs[i].dy, mvs[i].flag);
    }
  }
  field->mbModeTable = static_cast<int>(std::min_element(mbMode, mbMode + 8) - mbMode);
  field->cbpTable = static_cast<int>(std::min_element(cbp, cbp + 8) - cbp);
  field->mvCode.table = static_cast<int>(std::min_element(mv, mv + 8) - mv);
  field->blockPatternTable =
      static_cast<int>(std::min_element(blockPattern, blockPattern + 4) - blockPattern);
}

}  // namespace vantrel::vc1
