/*
 * Codes a whole interlaced-frame P picture: decides each macroblock, reconstructs it and writes
 * the bitstream. The decisions come first, in a wavefront: AnalyzeMb builds candidates (skipped,
 * one frame MV, two field MVs, four block MVs, intra) and keeps the cheapest, and Commit puts it
 * in the reconstruction and the grids, where later macroblocks find it along with the shared
 * motion field. Nothing is written until all macroblocks are decided, because the code tables sent
 * ahead of them are chosen from their statistics. The loop filter and the edge extension run last,
 * on the finished reconstruction.
 */
#include "codecs/vc1/interlaced_p_picture.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codecs/vc1/activity.h"
#include "codecs/vc1/advanced_headers.h"
#include "codecs/vc1/bitplane.h"
#include "codecs/vc1/field_motion_comp.h"
#include "codecs/vc1/field_transform.h"
#include "codecs/vc1/inter_coder.h"
#include "codecs/vc1/interlaced_mv_data.h"
#include "codecs/vc1/interlaced_mv_prediction.h"
#include "codecs/vc1/interlaced_vlc_tables.h"
#include "codecs/vc1/intra_coder.h"
#include "codecs/vc1/loop_filter.h"
#include "codecs/vc1/mb_quantizer.h"
#include "codecs/vc1/motion_comp.h"
#include "codecs/vc1/picture_coder.h"
#include "codecs/vc1/residual_coder.h"
#include "codecs/vc1/wavefront.h"

namespace vantrel::vc1 {

namespace {

enum class Mode { kSkipped, kFrame, kField, kFourMv, kIntra };

// MBMODE symbols; the 4MV modes and the intra one of the larger table when 4MVSWITCH is set.
constexpr int kFrameMvCoded = 0;    // + FIELDTX
constexpr int kFrameMvOnly = 2;     // no coefficients
constexpr int kFrameNoMvCoded = 3;  // zero differential; 4 with FIELDTX
constexpr int kFieldMvCoded = 5;    // + FIELDTX
constexpr int kFieldMvNoCoefficients = 7;
// Symbol 8 means intra in the smaller table and a coded 4MV macroblock in the larger, so a symbol
// has a meaning only together with the 4MVSWITCH value.
constexpr int kIntraMode = 8;
constexpr int kFourMvCoded = 8;  // + FIELDTX
constexpr int kFourMvNoCoefficients = 10;
constexpr int kIntraMode4Mv = 14;

// The part of a decision that the writing needs. One is kept for each macroblock until the tables
// are chosen.
struct Mb {
  Mode mode = Mode::kSkipped;
  bool fieldTx = false;  // as the decoder has it, for the loop filter too
  // Differentials: the frame MV; the top and bottom field MVs; or the four block MVs.
  int dx[4] = {};
  int dy[4] = {};
  int cbp = 0;  // bit 5 - k: block k has coefficients (intra: AC coefficients)
  MbCode code;  // blocks, quantiser; intra: DC differentials, ACPRED
};

struct Tables {
  int mbMode = 0;  // MBMODETAB
  int cbp = 0;     // ICBPTAB
  int twoMv = 0;   // 2MVBPTAB
  int fourMv = 0;  // 4MVBPTAB
};

// Everything the analysis and the writing of a macroblock depend on. It is copied for each
// macroblock so that a change of quantiser stays local. During the analysis all table indices are
// still 0, so the rates compared there are those of the first tables; ChooseTables sets the final
// ones afterwards.
struct Coding {
  InterPictureParams inter;
  InterlacedMvCode mv;
  Tables tables;
  bool extendedDmv = false;
  bool intraAllowed = true;
  bool fourMvSwitch = false;  // 4MV macroblocks allowed
};

// Tests the differential, not the MV: a large MV equal to its predictor has nothing to send.
bool HasMv(const Mb& mb, int i) {
  return mb.dx[i] != 0 || mb.dy[i] != 0;
}

int ModeSymbol(const Mb& mb, bool fourMvSwitch) {
  switch (mb.mode) {
    case Mode::kIntra:
      return fourMvSwitch ? kIntraMode4Mv : kIntraMode;
    case Mode::kFourMv:
      return mb.cbp == 0 ? kFourMvNoCoefficients : kFourMvCoded + mb.fieldTx;
    case Mode::kField:
      return mb.cbp == 0 ? kFieldMvNoCoefficients : kFieldMvCoded + mb.fieldTx;
    case Mode::kFrame:
    case Mode::kSkipped:
      break;
  }
  // A frame macroblock with neither coefficients nor a differential does not get here from
  // FinishInter, which has made it a skipped one; so this symbol goes with an MVDATA that is
  // really there.
  if (mb.cbp == 0)
    return kFrameMvOnly;
  return HasMv(mb, 0) ? kFrameMvCoded + mb.fieldTx : kFrameNoMvCoded + mb.fieldTx;
}

const VlcCode& ModeCode(const Mb& mb, const Coding& c) {
  const int symbol = ModeSymbol(mb, c.fourMvSwitch);
  return c.fourMvSwitch ? kInterlacedFrameMbMode4Mv[c.tables.mbMode][symbol]
                        : kInterlacedFrameMbMode[c.tables.mbMode][symbol];
}

int MvCount(const Mb& mb) {
  return mb.mode == Mode::kFourMv ? 4 : mb.mode == Mode::kField ? 2 : 1;
}

// The MVDATA-present flags of a macroblock's MVs, first MV in the highest bit.
int MvPattern(const Mb& mb) {
  // Two field MVs of which only the bottom one has a differential give 01 = 1; four block MVs with
  // the first and last sent give 1001 = 9. Pattern 0 is valid and has its own code.
  int pattern = 0;
  for (int i = 0; i < MvCount(mb); ++i)
    pattern = (pattern << 1) | (HasMv(mb, i) ? 1 : 0);
  return pattern;
}

void WriteMb(BitWriter& out, const Mb& mb, const Coding& c, bool rawSkip, EscapeState& escape) {
  // With a raw skip plane the bit leads every macroblock, the skipped ones included; otherwise the
  // plane has said it already and a skipped macroblock takes no bits at all.
  if (rawSkip)
    out.PutBit(mb.mode == Mode::kSkipped);
  if (mb.mode == Mode::kSkipped)
    return;
  out.Put(ModeCode(mb, c));
  const MbCode& code = mb.code;
  if (mb.mode == Mode::kIntra) {
    // Intra has a single mode symbol, so the transform order and the presence of a coded pattern
    // need bits of their own; for inter macroblocks the mode symbol tells both.
    out.PutBit(mb.fieldTx);
    out.PutBit(mb.cbp != 0);
    // The pattern table begins at pattern 1, hence the index less one. Zero must not reach it.
    if (mb.cbp != 0)
      out.Put(kInterlacedCbpcy[c.tables.cbp][mb.cbp - 1]);
    out.PutBit(code.acPred);
    WriteMquant(out, c.inter.dquant, code.mquant);
    WriteIntraBlocks(out, code, c.inter.intra, escape);
    return;
  }
  if (mb.cbp != 0)
    out.Put(kInterlacedCbpcy[c.tables.cbp][mb.cbp - 1]);
  if (mb.mode == Mode::kField)
    out.Put(kTwoMvBlockPattern[c.tables.twoMv][MvPattern(mb)]);
  if (mb.mode == Mode::kFourMv)
    out.Put(kFourMvBlockPattern[c.tables.fourMv][MvPattern(mb)]);
  // The decoder knows from the mode symbol or the block pattern which differentials follow, so
  // this test has to agree with the one in ModeSymbol and MvPattern.
  for (int i = 0; i < MvCount(mb); ++i) {
    if (HasMv(mb, i))
      WriteInterlacedMvData(out, c.mv, mb.dx[i], mb.dy[i]);
  }
  if (mb.cbp == 0)
    return;
  WriteMquant(out, c.inter.dquant, code.mquant);
  WriteInterBlocks(out, code, c.inter, escape);
}

int64_t MbBits(const Mb& mb, const Coding& c) {
  // Runs the real writer on a counter, so the estimate follows any change of the syntax. It is
  // still an estimate: each call begins with a new escape state where the picture shares one, and
  // it charges a skip bit as if the plane were raw.
  BitWriter counter = BitWriter::Counter();
  EscapeState escape(c.inter.quantizer.index < 8 || c.inter.dquant.active);
  WriteMb(counter, mb, c, true, escape);
  return counter.BitCount();
}

// What the analysis of one way of coding a macroblock leaves.
struct Candidate {
  // The sample buffers hold the prediction first and the reconstruction once CodeResidualOf has
  // run; for a skipped macroblock the two are the same. `infos` is filled for intra candidates
  // only.
  Mb mb;
  InterlacedMbMotion motion;
  uint8_t luma[256];
  uint8_t chroma[2][64];
  BlockInfo infos[6];
  int64_t sse = 0;
  int64_t cost = 0;
};

// Views of the pictures both as frames, for frame MVs, and as separate fields, for field MVs. It
// holds references only, so the pictures and split fields must outlive it.
struct Refs {
  const Picture& source;
  const Picture& reference;
  const FieldPlanes& sourceFields;
  const FieldPlanes& refFields;
  int codedWidth;
  int codedHeight;
};

int64_t Sse(const uint8_t* a, int aStride, const uint8_t* b, int bStride, int w, int h) {
  int64_t sse = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int d = a[y * aStride + x] - b[y * bStride + x];
      sse += d * d;
    }
  }
  return sse;
}

void Predict(const Refs& r, int mbX, int mbY, const InterlacedMbMotion& m, bool rnd, Candidate* c) {
  if (m.fourMv) {
    // Block n lies 8 columns right for odd n and 8 rows down for n of 2 or 3. In the 16-wide
    // buffer, n = 3 starts at 2 * 64 + 8 = 136, which is row 8, column 8.
    for (int n = 0; n < 4; ++n) {
      PredictLuma(r.reference.planes[0], mbX * 16 + (n & 1) * 8, mbY * 16 + (n & 2) * 4, 8,
                  m.mvx[n], m.mvy[n], LumaFilter::kBicubic, rnd,
                  c->luma + (n & 2) * 64 + (n & 1) * 8, 16);
    }
    for (int p = 1; p < 3; ++p)
      PredictFourMvChroma(r.reference.planes[p], mbX, mbY, m.mvx, m.mvy, rnd, c->chroma[p - 1], 8);
    return;
  }
  if (!m.field) {
    PredictLuma(r.reference.planes[0], mbX * 16, mbY * 16, 16, m.mvx[0], m.mvy[0],
                LumaFilter::kBicubic, rnd, c->luma, 16);
    // Interlaced frames ignore FASTUVMC.
    const int uvx = ChromaMv(m.mvx[0], false);
    const int uvy = ChromaMv(m.mvy[0], false);
    for (int p = 1; p < 3; ++p)
      PredictChroma(r.reference.planes[p], mbX * 8, mbY * 8, uvx, uvy, rnd, c->chroma[p - 1], 8);
    return;
  }
  // Both passes write into the same buffers, each to the rows of its own field. The MV of field f
  // is in block 2 * f, as the motion entry keeps the top field in blocks 0 and 1 and the bottom in
  // 2 and 3.
  for (int f = 0; f < 2; ++f) {
    PredictFieldLuma(r.refFields, mbX, mbY, f == 1, m.mvx[2 * f], m.mvy[2 * f], rnd, c->luma, 16);
    for (int p = 1; p < 3; ++p) {
      PredictFieldChroma(r.refFields, p, mbX, mbY, f == 1, m.mvx[2 * f], m.mvy[2 * f], rnd,
                         c->chroma[p - 1], 8);
    }
  }
}

// Row r (0-7) of luma block k within the macroblock, in frame or field order.
int LumaRow(int k, int r, bool fieldTx) {
  // Row 3 of block 2 is macroblock row 11 in frame order and row 7 in field order, where blocks 0
  // and 1 take the even rows and 2 and 3 the odd ones.
  return fieldTx ? 2 * r + (k >> 1) : (k >> 1) * 8 + r;
}

// The residual of every block against the prediction in `c`, coded and added back; the
// reconstruction replaces the prediction.
void CodeResidualOf(const Refs& r, int mbX, int mbY, const InterPictureParams& params, bool fieldTx,
                    Candidate* c) {
  Mb& mb = c->mb;
  mb.fieldTx = fieldTx;
  mb.cbp = 0;
  for (int k = 0; k < 6; ++k) {
    const int plane = k < 4 ? 0 : k - 3;
    const Plane& src = r.source.planes[plane];
    uint8_t* pred = k < 4 ? c->luma : c->chroma[k - 4];
    const int stride = k < 4 ? 16 : 8;
    const int x0 = k < 4 ? (k & 1) * 8 : 0;
    int16_t residual[64];
    for (int y = 0; y < 8; ++y) {
      // Only luma is reordered. Chroma blocks keep frame order whatever fieldTx says.
      const int row = k < 4 ? LumaRow(k, y, fieldTx) : y;
      const uint8_t* s = src.Row((k < 4 ? mbY * 16 : mbY * 8) + row) + (k < 4 ? mbX * 16 : mbX * 8);
      for (int x = 0; x < 8; ++x)
        residual[8 * y + x] = static_cast<int16_t>(s[x0 + x] - pred[row * stride + x0 + x]);
    }
    BlockCode& bc = mb.code.blocks[k];
    CodeResidual(residual, params.residual, &bc);
    // An uncoded block keeps its prediction as its reconstruction, and its bit in the pattern
    // stays clear.
    if (!bc.coded)
      continue;
    mb.cbp |= 1 << (5 - k);
    int16_t decoded[64];
    // Adds back the residual as dequantised, not the original one, so that the reconstruction has
    // the loss the decoder will see and the distortion is measured on it.
    DecodedResidual(bc, params.quantizer, decoded);
    for (int y = 0; y < 8; ++y) {
      const int row = k < 4 ? LumaRow(k, y, fieldTx) : y;
      uint8_t* p = pred + row * stride + x0;
      for (int x = 0; x < 8; ++x)
        p[x] = static_cast<uint8_t>(std::clamp(p[x] + decoded[8 * y + x], 0, 255));
    }
  }
  if (mb.cbp == 0)
    mb.fieldTx = mb.mode == Mode::kField;  // the modes without coefficients imply it
}

int64_t Distortion(const Refs& r, int mbX, int mbY, const Candidate& c) {
  int64_t sse = Sse(r.source.planes[0].Row(mbY * 16) + mbX * 16, r.source.planes[0].stride(),
                    c.luma, 16, 16, 16);
  for (int p = 1; p < 3; ++p) {
    sse += Sse(r.source.planes[p].Row(mbY * 8) + mbX * 8, r.source.planes[p].stride(),
               c.chroma[p - 1], 8, 8, 8);
  }
  return sse;
}

// Fills the differentials from the predictors and the chosen MVs.
void SetDifferentials(const InterlacedMotionField& field, int mbX, int mbY, const MvRange& range,
                      Candidate* c) {
  // The mode and the MVs must be set already: the mode gives the number of MVs, and the lower
  // blocks of a 4MV macroblock predict from its upper ones.
  const InterlacedMbMotion& m = c->motion;
  for (int i = 0; i < MvCount(c->mb); ++i) {
    // Differential i belongs to block i with four MVs, otherwise to block 2 * i: block 0 for the
    // frame MV or the top field, block 2 for the bottom field.
    const int n = m.fourMv ? i : 2 * i;
    const MvPair p = m.fourMv ? PredictInterlacedBlockMv(field, mbX, mbY, n, m)
                              : PredictInterlacedMv(field, mbX, mbY, m.field, i == 1);
    // The wrap brings a difference that leaves the MV range back into it; ApplyDifferential's wrap
    // on the predictor plus this value undoes it.
    c->mb.dx[i] = WrapMv(m.mvx[n] - p.x, range.rangeX());
    c->mb.dy[i] = WrapMv(m.mvy[n] - p.y, range.rangeY());
  }
}

// Codes the inter candidate with both luma orders and keeps the cheaper.
void FinishInter(const Refs& r, const InterlacedMotionField& field, int mbX, int mbY,
                 const Coding& coding, bool rnd, Candidate* c) {
  SetDifferentials(field, mbX, mbY, coding.mv.range, c);
  // Both trials start from the same state. The prediction is formed anew in each, because coding
  // the residual overwrites it.
  const Candidate start = *c;
  for (const bool fieldTx : {false, true}) {
    Candidate trial = start;
    Predict(r, mbX, mbY, trial.motion, rnd, &trial);
    CodeResidualOf(r, mbX, mbY, coding.inter, fieldTx, &trial);
    // With no differential and no coefficients the decoder would arrive at the same samples from a
    // skip, which costs only the skip bit.
    if (trial.mb.mode == Mode::kFrame && trial.mb.cbp == 0 && !HasMv(trial.mb, 0))
      trial.mb.mode = Mode::kSkipped;
    trial.sse = Distortion(r, mbX, mbY, trial);
    trial.cost = trial.sse + coding.inter.rdLambda * MbBits(trial.mb, coding);
    // The frame-order trial is taken unconditionally, since the cost in `c` means nothing before
    // it; field order must then be strictly cheaper.
    if (!fieldTx || trial.cost < c->cost)
      *c = trial;
  }
}

// Search of one field MV: whole pels around a few starts, then halves and quarters.
class FieldSearch {
 public:
  FieldSearch(const Refs& r, int mbX, int mbY, int field, const MvPair& pred, const Coding& coding,
              bool rnd)
      : r_(r), mbX_(mbX), mbY_(mbY), field_(field), pred_(pred), coding_(coding), rnd_(rnd) {
    const int rx = coding.mv.range.rangeX();
    const int ry = coding.mv.range.rangeY();
    minX_ = std::max(-16 - mbX * 16, -rx + 4);
    maxX_ = std::min(r.codedWidth - 8 - mbX * 16, rx - 4);
    fieldHeight_ = r.codedHeight / 2;
    minY_ = -ry + 4;
    maxY_ = ry - 4;
  }

  MvPair Run(const MvPair* starts, int count) {
    // Each start is rounded to a whole pel and searched with its 24 neighbours: x = 5 gives (5 +
    // 2) >> 2 = 1, x = 6 gives 2. The starts come in the order of preference, as a later position
    // replaces an earlier one only if it is strictly cheaper.
    for (int i = 0; i < count; ++i) {
      const int cx = (starts[i].x + 2) >> 2;
      const int cy = (starts[i].y + 2) >> 2;
      for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx)
          Try(4 * (cx + dx), 4 * (cy + dy));
      }
    }
    // Steps of one pel while they improve.
    for (int round = 0; round < 32; ++round) {
      const MvPair at = best_;
      // A vertical step of 4 is one frame line, so it switches between the two fields of the
      // reference; the search thereby chooses the field as well as the displacement.
      for (const auto& [sx, sy] : {std::pair{4, 0}, {-4, 0}, {0, 4}, {0, -4}})
        Try(at.x + sx, at.y + sy);
      if (best_.x == at.x && best_.y == at.y)
        break;
    }
    // Tries the eight half-pel positions around the best whole pel, then the eight quarter-pel
    // ones around that result. The centre is tried again without effect.
    for (const int step : {2, 1}) {
      const MvPair at = best_;
      for (int dy = -step; dy <= step; dy += step) {
        for (int dx = -step; dx <= step; dx += step)
          Try(at.x + dx, at.y + dy);
      }
    }
    // Zero, the initial value, if every position tried was outside the limits.
    return best_;
  }

 private:
  bool Inside(int mvx, int mvy) const {
    if (mvx < minX_ * 4 || mvx > maxX_ * 4 || mvy < minY_ || mvy > maxY_)
      return false;
    // The row within the reference field where the block's first line lands: for mbY = 1, the
    // bottom field and mvy = 6, (16 + 1 + 1) >> 1 = 9. The 8 rows may lie wholly above the field
    // but must not pass its last row.
    const int row = (mbY_ * 16 + field_ + (mvy >> 2)) >> 1;
    return row >= -8 && row <= fieldHeight_ - 8;
  }

  void Try(int mvx, int mvy) {
    if (!Inside(mvx, mvy))
      return;
    const int bits =
        InterlacedMvDataBits(coding_.mv, WrapMv(mvx - pred_.x, coding_.mv.range.rangeX()),
                             WrapMv(mvy - pred_.y, coding_.mv.range.rangeY()));
    const int64_t rate = static_cast<int64_t>(coding_.inter.search.lambda) * bits;
    // The SAD cannot be negative, so a rate that already reaches the best cost cannot win, and the
    // costlier prediction is saved.
    if (rate >= bestCost_)
      return;
    uint8_t block[16 * 16];
    PredictFieldLuma(r_.refFields, mbX_, mbY_, field_ == 1, mvx, mvy, rnd_, block, 16);
    // Rows of this field only: every other row of `block` from the field's first.
    const Plane& src = r_.sourceFields.fields[0][field_];
    int64_t sad = 0;
    // The prediction buffer is a full 16 rows, but only the 8 of this field are compared: rows 0,
    // 2, 4 and so on for the top field, 1, 3, 5 for the bottom.
    for (int y = 0; y < 8; ++y) {
      const uint8_t* s = src.Row(mbY_ * 8 + y) + mbX_ * 16;
      const uint8_t* p = block + (2 * y + field_) * 16;
      for (int x = 0; x < 16; ++x)
        sad += std::abs(s[x] - p[x]);
    }
    if (sad + rate < bestCost_) {
      bestCost_ = sad + rate;
      best_ = {mvx, mvy};
    }
  }

  const Refs& r_;
  int mbX_, mbY_, field_;
  MvPair pred_;
  const Coding& coding_;
  bool rnd_;
  int minX_, maxX_, minY_, maxY_, fieldHeight_;
  MvPair best_;
  int64_t bestCost_ = INT64_MAX;
};

Candidate AnalyzeMb(const Refs& r, const InterlacedMotionField& field, const PictureGrids& grids,
                    int mbX, int mbY, const Coding& coding, bool rnd) {
  const InterPictureParams& params = coding.inter;
  Candidate best;
  // Skipped: the frame predictor, no residual.
  {
    // The decoder gives a skipped macroblock its predictor as the MV, and later neighbours predict
    // from it, so the motion is filled in just as for a coded one.
    const MvPair p = PredictInterlacedMv(field, mbX, mbY, false, false);
    Candidate& c = best;
    c.mb.mode = Mode::kSkipped;
    c.mb.code.mquant = static_cast<uint8_t>(params.quantizer.index);
    std::fill(c.motion.mvx, c.motion.mvx + 4, static_cast<int16_t>(p.x));
    std::fill(c.motion.mvy, c.motion.mvy + 4, static_cast<int16_t>(p.y));
    Predict(r, mbX, mbY, c.motion, rnd, &c);
    c.sse = Distortion(r, mbX, mbY, c);
    c.cost = c.sse + params.rdLambda;
  }
  // Below the most thorough searches, a skip that misses by less than a quarter of the
  // quantiser's own noise (a step squared over 12 a sample) is as good as coding gets.
  const int64_t step = params.quantizer.acStep();
  // The noise is step * step / 12 for each of 384 samples (256 luma, 128 chroma), and a quarter of
  // it makes the divisor 48. A step of 8 thus accepts a squared error of up to 384 * 64 / 48 =
  // 512.
  if (params.search.complexity < 3 && best.sse * 12 * 4 <= 384 * step * step)
    return best;
  // Ties go to the candidate considered first, so the order below, from skipped to intra, is also
  // an order of preference.
  auto consider = [&](const Candidate& c) {
    if (c.cost < best.cost)
      best = c;
  };
  // One frame MV.
  const MvPair framePred = PredictInterlacedMv(field, mbX, mbY, false, false);
  MvPredictor pred;
  pred.x = framePred.x;
  pred.y = framePred.y;
  // This MV also serves as a start for the field searches and as a candidate for the block
  // searches, so it has to be found before them.
  const Motion frame = SearchMotion(r.source.planes[0], r.reference.planes[0], mbX * 16, mbY * 16,
                                    16, pred, nullptr, 0, params.search);
  {
    Candidate c;
    c.mb.mode = Mode::kFrame;
    c.mb.code.mquant = static_cast<uint8_t>(params.quantizer.index);
    std::fill(c.motion.mvx, c.motion.mvx + 4, static_cast<int16_t>(frame.mvx));
    std::fill(c.motion.mvy, c.motion.mvy + 4, static_cast<int16_t>(frame.mvy));
    FinishInter(r, field, mbX, mbY, coding, rnd, &c);
    consider(c);
  }
  // Two field MVs.
  {
    Candidate c;
    c.mb.mode = Mode::kField;
    c.mb.code.mquant = static_cast<uint8_t>(params.quantizer.index);
    c.motion.field = true;
    for (int f = 0; f < 2; ++f) {
      const MvPair p = PredictInterlacedMv(field, mbX, mbY, true, f == 1);
      const MvPair starts[3] = {{0, 0}, p, {frame.mvx, frame.mvy}};
      const MvPair mv = FieldSearch(r, mbX, mbY, f, p, coding, rnd).Run(starts, 3);
      // Each field MV goes into both blocks of its half, because neighbours read the left or the
      // right block depending on which side they lie.
      c.motion.mvx[2 * f] = c.motion.mvx[2 * f + 1] = static_cast<int16_t>(mv.x);
      c.motion.mvy[2 * f] = c.motion.mvy[2 * f + 1] = static_cast<int16_t>(mv.y);
    }
    FinishInter(r, field, mbX, mbY, coding, rnd, &c);
    consider(c);
  }
  if (coding.fourMvSwitch) {
    Candidate c;
    c.mb.mode = Mode::kFourMv;
    c.mb.code.mquant = static_cast<uint8_t>(params.quantizer.index);
    c.motion.fourMv = true;
    const MvCandidate whole[1] = {{frame.mvx, frame.mvy}};
    // The blocks go in raster order, each stored before the next is predicted, since the predictor
    // of a later block reads the earlier ones from c.motion.
    for (int n = 0; n < 4; ++n) {
      const MvPair p = PredictInterlacedBlockMv(field, mbX, mbY, n, c.motion);
      MvPredictor blockPred;
      blockPred.x = p.x;
      blockPred.y = p.y;
      const Motion m =
          SearchMotion(r.source.planes[0], r.reference.planes[0], mbX * 16 + (n & 1) * 8,
                       mbY * 16 + (n & 2) * 4, 8, blockPred, whole, 1, params.search);
      c.motion.mvx[n] = static_cast<int16_t>(m.mvx);
      c.motion.mvy[n] = static_cast<int16_t>(m.mvy);
    }
    FinishInter(r, field, mbX, mbY, coding, rnd, &c);
    consider(c);
  }
  if (coding.intraAllowed) {
    MbCandidate intra;
    AnalyzeIntraMb(r.source, mbX, mbY, params.intra, grids, &intra);
    Candidate c;
    c.mb.mode = Mode::kIntra;
    c.mb.code = intra.code;
    c.mb.cbp = intra.code.cbpSymbol;
    // Marks the entry as no use for prediction; its MVs stay zero. The block infos copied below
    // are what Commit stores in the grids for the intra prediction of later macroblocks.
    c.motion.intra = true;
    std::memcpy(c.luma, intra.luma, sizeof(c.luma));
    std::memcpy(c.chroma, intra.chroma, sizeof(c.chroma));
    std::copy(intra.infos, intra.infos + 6, c.infos);
    c.sse = intra.sse;
    // The bits are counted again with this picture's own macroblock syntax, so that the intra cost
    // compares with the inter ones.
    c.cost = c.sse + params.rdLambda * MbBits(c.mb, coding);
    consider(c);
  }
  return best;
}

void Commit(const Candidate& c, int mbX, int mbY, Context& ctx) {
  Plane& luma = ctx.recon.planes[0];
  for (int y = 0; y < 16; ++y)
    std::memcpy(luma.Row(mbY * 16 + y) + mbX * 16, c.luma + 16 * y, 16);
  for (int p = 1; p < 3; ++p) {
    for (int y = 0; y < 8; ++y)
      std::memcpy(ctx.recon.planes[p].Row(mbY * 8 + y) + mbX * 8, c.chroma[p - 1] + 8 * y, 8);
  }
  for (int k = 0; k < 6; ++k) {
    const BlockPos pos = BlockOf(k, mbX, mbY);
    // Each grid entry is replaced as a whole, so nothing of the previous picture stays behind.
    // Inter chroma blocks get the default entry, and luma blocks their own MV.
    BlockInfo info;
    if (c.mb.mode == Mode::kIntra) {
      info = c.infos[k];
    } else if (k < 4) {
      info.mvx = c.motion.mvx[k];
      info.mvy = c.motion.mvy[k];
    }
    ctx.grids.planes[pos.plane].At(pos.x, pos.y) = info;
  }
}

void WriteHeader(BitWriter& out, const Context& ctx, const Quantizer& q, const Coding& c) {
  out.Put(2, 2);  // FCM: 10, interlaced frame
  out.Put(0, 1);  // PTYPE: 0, P
  // The same rounding flag that the predictions used; it must not change between the analysis and
  // this point.
  out.PutBit(ctx.rnd);
  out.PutBit(true);  // UVSAMP: progressive chroma
  WriteQuantizer(out, q);
  WriteMvRange(out, ctx.settings);
  if (c.extendedDmv)
    WriteDmvRange(out, c.mv.dmvRange);
  out.PutBit(c.fourMvSwitch);  // 4MVSWITCH
  out.PutBit(false);           // INTCOMP
}

void WriteTables(BitWriter& out, const Context& ctx, const Coding& c) {
  // These fields follow the skip bitplane, which is why they are apart from WriteHeader. The
  // widths match the number of tables ChooseTables tries: 2 bits for four, 3 bits for eight.
  out.Put(static_cast<uint32_t>(c.tables.mbMode), 2);
  out.Put(static_cast<uint32_t>(c.mv.table), 2);
  out.Put(static_cast<uint32_t>(c.tables.cbp), 3);
  out.Put(static_cast<uint32_t>(c.tables.twoMv), 2);
  if (c.fourMvSwitch)
    out.Put(static_cast<uint32_t>(c.tables.fourMv), 2);
  if (SequenceHasDquant(ctx.settings))
    WriteVopDquant(out, c.inter.dquant);
  if (ctx.settings.variableTransform)
    out.Put(0, 1);  // TTMBF = 0: transform types by macroblock and block
  out.Put(0, 1);    // TRANSACFRM = 0
  out.Put(0, 1);    // TRANSDCTAB = 0
}

// The code tables that send the picture's macroblocks in the fewest bits.
// The bits of a macroblock that depend on the picture's code tables.
int64_t TableBits(const Mb& mb, const Coding& c) {
  if (mb.mode == Mode::kSkipped)
    return 0;
  // Coefficients, quantiser and ACPRED cost the same whichever tables are chosen, so they are left
  // out of the comparison.
  int64_t bits = ModeCode(mb, c).length;
  if (mb.cbp != 0)
    bits += kInterlacedCbpcy[c.tables.cbp][mb.cbp - 1].length;
  if (mb.mode == Mode::kIntra)
    return bits;
  if (mb.mode == Mode::kField)
    bits += kTwoMvBlockPattern[c.tables.twoMv][MvPattern(mb)].length;
  if (mb.mode == Mode::kFourMv)
    bits += kFourMvBlockPattern[c.tables.fourMv][MvPattern(mb)].length;
  for (int i = 0; i < MvCount(mb); ++i) {
    if (HasMv(mb, i))
      bits += InterlacedMvDataBits(c.mv, mb.dx[i], mb.dy[i]);
  }
  return bits;
}

void ChooseTables(const std::vector<Mb>& mbs, Coding* c) {
  auto total = [&](const Coding& trial) {
    int64_t bits = 0;
    for (const Mb& mb : mbs)
      bits += TableBits(mb, trial);
    return bits;
  };
  Coding trial = *c;
  int64_t best = total(trial);
  // Varies one index of `trial` through the pointer, which total() then sees, and leaves the best
  // in place. The present table is passed over as `best` already counts it.
  auto tryEach = [&](int* field, int count) {
    const int keep = *field;
    int chosen = keep;
    for (int t = 0; t < count; ++t) {
      if (t == keep)
        continue;
      *field = t;
      const int64_t bits = total(trial);
      if (bits < best) {
        best = bits;
        chosen = t;
      }
    }
    *field = chosen;
  };
  // Each part of the bits depends on one table only, so choosing the tables one after another
  // finds the joint best: 20 totals with 4MV on, instead of 4 * 4 * 8 * 4 * 4 = 2048.
  tryEach(&trial.tables.mbMode, 4);
  tryEach(&trial.mv.table, 4);
  tryEach(&trial.tables.cbp, 8);
  tryEach(&trial.tables.twoMv, 4);
  if (c->fourMvSwitch)
    tryEach(&trial.tables.fourMv, 4);
  c->tables = trial.tables;
  c->mv.table = trial.mv.table;
}

int FixedDmvRange(const Settings& s) {
  return SequenceHasExtendedDmv(s) ? s.dmvCoding : 0;
}

}  // namespace

bool LooksInterlaced(const Picture& source, int mbWidth, int mbHeight) {
  const std::vector<uint8_t> fieldTx = ChooseFieldTransform(source.planes[0], mbWidth, mbHeight);
  // With 1620 entries, 51 combed ones are enough (51 * 32 = 1632) and 50 are not (1600).
  const auto combed = std::count(fieldTx.begin(), fieldTx.end(), 1);
  // Progressive sources comb about 1 % of their macroblocks (noise, fine horizontal detail),
  // interlaced ones with some motion 7 % and more; one in 32 tells them apart.
  return combed * 32 >= static_cast<long>(fieldTx.size());
}

std::vector<uint8_t> CodeInterlacedPPicture(Context& ctx, const Quantizer& q) {
  // Flipped before anything is predicted, as the analysis and the header both read it.
  ctx.rnd = !ctx.rnd;
  PlanMbQuantizers(ctx, q, kDquantInter);
  const Settings& s = ctx.settings;
  Coding coding;
  coding.inter = InterParams(ctx, q);
  coding.inter.residual.interlacedScans = true;
  coding.inter.intra.interlacedFrame = true;
  coding.inter.search.fastUvMc = false;
  // Intra macroblocks would be smoothed against each other: this coder has no overlap.
  coding.intraAllowed = !(s.overlap && q.pq() >= 9);
  // One range serves the frame search, the field search, the wrap of the differentials and the
  // sizes of the MVDATA escape. If they differed, an MV could be chosen that its differential
  // cannot express.
  coding.mv.range = coding.inter.search.range;
  coding.extendedDmv = SequenceHasExtendedDmv(s);
  coding.fourMvSwitch = s.fourMv;
  coding.mv.dmvRange = FixedDmvRange(s);

  FieldPlanes sourceFields;
  FieldPlanes refFields;
  SplitFields(ctx.source, &sourceFields);
  SplitFields(ctx.reference, &refFields);
  const Refs refs{ctx.source, ctx.reference, sourceFields,
                  refFields,  CodedWidth(s), CodedHeight(s)};
  InterlacedMotionField motion(ctx.mbWidth, ctx.mbHeight);
  std::vector<Mb> mbs(ctx.codes.size());
  // Bytes rather than std::vector<bool>: the wavefront's threads write neighbouring entries at the
  // same time, and packed bits would share memory.
  std::vector<uint8_t> skips(ctx.codes.size());
  std::vector<uint8_t> fieldTx(ctx.codes.size());
  std::vector<uint8_t> transforms(6 * ctx.codes.size());
  // MV prediction reads the top-right neighbour too.
  RunWavefront(ctx.mbWidth, ctx.mbHeight, s.threads, 2, [&](int mbX, int mbY) {
    const size_t at = ctx.MbIndex(mbX, mbY);
    Coding mb = coding;
    if (coding.inter.dquant.active)
      SetQuantizer(mb.inter, MbQuantizer(coding.inter.dquant, q, ctx.mbQuant[at]));
    const Candidate c = AnalyzeMb(refs, motion, ctx.grids, mbX, mbY, mb, ctx.rnd);
    Commit(c, mbX, mbY, ctx);
    // Stored before this call returns, because the macroblocks to the right and in the row below
    // predict from it.
    motion.At(mbX, mbY) = c.motion;
    mbs[at] = c.mb;
    skips[at] = c.mb.mode == Mode::kSkipped;
    fieldTx[at] = c.mb.fieldTx;
    for (int k = 0; k < 6; ++k) {
      const BlockCode& bc = c.mb.code.blocks[k];
      // Intra and uncoded blocks are reported to the loop filter as 8x8.
      const bool coded = c.mb.mode != Mode::kIntra && bc.coded;
      transforms[6 * at + k] = static_cast<uint8_t>(coded ? bc.transform : TransformType::k8x8);
    }
    MbCode& code = ctx.codes[at];
    code = c.mb.code;
    code.kind = c.mb.mode == Mode::kIntra     ? MbKind::kIntra
                : c.mb.mode == Mode::kSkipped ? MbKind::kSkipped
                                              : MbKind::kInter;
    code.cbpSymbol = c.mb.cbp;
  });
  ChooseTables(mbs, &coding);
  // Counts only macroblocks whose coefficients are in field order: a field-MV one without
  // coefficients has fieldTx set by implication and is left out.
  ctx.fieldMbs = static_cast<int>(std::count_if(
      mbs.begin(), mbs.end(), [](const Mb& mb) { return mb.fieldTx && mb.cbp != 0; }));
  ctx.fieldMvMbs = static_cast<int>(
      std::count_if(mbs.begin(), mbs.end(), [](const Mb& mb) { return mb.mode == Mode::kField; }));
  ctx.fourMvMbs = static_cast<int>(
      std::count_if(mbs.begin(), mbs.end(), [](const Mb& mb) { return mb.mode == Mode::kFourMv; }));

  BitWriter out;
  WriteHeader(out, ctx, q, coding);
  const bool rawSkip = WriteBitplane(out, skips, ctx.mbWidth, ctx.mbHeight);
  WriteTables(out, ctx, coding);
  // One escape state runs through all macroblocks of the picture, so they must be written in order
  // and just once.
  EscapeState escape(q.index < 8 || coding.inter.dquant.active);
  int64_t lastStart = 0;
  int carrying = 0;
  for (const Mb& mb : mbs) {
    // Ends up as the start of the last macroblock. If the output is 10 bytes and that macroblock
    // starts at bit 79, then 80 - 79 = 1 and a zero byte is added below.
    lastStart = out.BitCount();
    WriteMb(out, mb, coding, rawSkip, escape);
    carrying += mb.mode == Mode::kIntra || mb.cbp != 0;
  }
  ctx.codedShare = static_cast<double>(carrying) / static_cast<double>(mbs.size());
  EndUnit(out);
  std::vector<uint8_t> bytes = out.Finish();
  // With a raw skip plane the decoder stops before a macroblock that starts in the last bit.
  if (rawSkip && static_cast<int64_t>(bytes.size()) * 8 - lastStart <= 1)
    bytes.push_back(0);
  if (s.loopFilter)
    LoopFilterInterlacedP(ctx.recon, q.pq(), fieldTx, transforms);
  // After the loop filter, so that the border repeats filtered samples; MVs of the next picture
  // may point beyond the edges.
  ctx.recon.ExtendEdges();
  return bytes;
}

}  // namespace vantrel::vc1
