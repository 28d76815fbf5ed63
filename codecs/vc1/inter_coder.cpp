#include "codecs/vc1/inter_coder.h"

#include <algorithm>
#include <cstring>

#include "codecs/vc1/intra_coder.h"
#include "codecs/vc1/mv_prediction.h"
#include "codecs/vc1/scan_tables.h"
#include "codecs/vc1/transform.h"
#include "codecs/vc1/vlc_tables.h"

namespace vantrel::vc1 {

namespace {

constexpr float kInterBias = 0.3f;

struct Prediction {
  uint8_t luma[16 * 16];
  uint8_t cb[8 * 8];
  uint8_t cr[8 * 8];

  const uint8_t* Block(int k) const {
    if (k < 4)
      return luma + (k >> 1) * 8 * 16 + (k & 1) * 8;
    return k == 4 ? cb : cr;
  }
  int Stride(int k) const { return k < 4 ? 16 : 8; }
};

void Predict(const Picture& ref, int mbX, int mbY, int mvx, int mvy,
             const InterPictureParams& params, Prediction* p) {
  const SearchParams& s = params.search;
  PredictLuma(ref.planes[0], mbX * 16, mbY * 16, 16, mvx, mvy, s.filter, s.rnd, p->luma, 16);
  const int uvx = ChromaMv(mvx, params.fastUvMc);
  const int uvy = ChromaMv(mvy, params.fastUvMc);
  PredictChroma(ref.planes[1], mbX * 8, mbY * 8, uvx, uvy, s.rnd, p->cb, 8);
  PredictChroma(ref.planes[2], mbX * 8, mbY * 8, uvx, uvy, s.rnd, p->cr, 8);
}

int BlockX(int k, int mbX) {
  return k < 4 ? mbX * 16 + (k & 1) * 8 : mbX * 8;
}
int BlockY(int k, int mbY) {
  return k < 4 ? mbY * 16 + (k >> 1) * 8 : mbY * 8;
}

// Residual of block k quantised into `levels`; true when any level is nonzero.
bool QuantizeResidual(const Picture& source, const Prediction& pred, int mbX, int mbY, int k,
                      const Quantizer& q, int16_t levels[64]) {
  const BlockPos pos = BlockOf(k, mbX, mbY);
  int16_t residual[64];
  LoadBlock(source.planes[pos.plane], BlockX(k, mbX), BlockY(k, mbY), residual);
  const uint8_t* p = pred.Block(k);
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c)
      residual[8 * r + c] -= p[r * pred.Stride(k) + c];
  }
  float coefficients[64];
  ForwardTransform8x8(residual, coefficients);
  bool any = false;
  for (int i = 0; i < 64; ++i) {
    levels[i] = static_cast<int16_t>(QuantizeAc(coefficients[i], q, kInterBias));
    any |= levels[i] != 0;
  }
  return any;
}

void ReconstructBlock(const Prediction& pred, int k, const BlockCode& bc, const Quantizer& q,
                      Plane& out, int x, int y) {
  const uint8_t* p = pred.Block(k);
  int16_t samples[64] = {};
  if (bc.coded) {
    for (int i = 0; i < 64; ++i)
      samples[i] = static_cast<int16_t>(DequantizeAc(bc.levels[i], q));
    InverseTransform8x8(samples);
  }
  for (int r = 0; r < 8; ++r) {
    uint8_t* row = out.Row(y + r) + x;
    for (int c = 0; c < 8; ++c) {
      row[c] =
          static_cast<uint8_t>(std::clamp(p[r * pred.Stride(k) + c] + samples[8 * r + c], 0, 255));
    }
  }
}

void StoreMotion(PictureGrids& grids, int mbX, int mbY, int mvx, int mvy) {
  for (int k = 0; k < 6; ++k) {
    const BlockPos pos = BlockOf(k, mbX, mbY);
    BlockInfo& info = grids.planes[pos.plane].At(pos.x, pos.y);
    info = BlockInfo{};
    info.mvx = static_cast<int16_t>(k < 4 ? mvx : 0);
    info.mvy = static_cast<int16_t>(k < 4 ? mvy : 0);
  }
}

}  // namespace

void AnalyzeInterMb(const InterSources& pics, int mbX, int mbY, const InterPictureParams& params,
                    MbCode& code) {
  const SearchParams& s = params.search;
  const BlockGrid& luma = pics.grids.planes[0];
  const MvPredictor pred = PredictMv(luma, mbX, mbY, 0, true);
  MvCandidate candidates[3];
  int count = 0;
  if (pred.hybrid) {
    candidates[count++] = {pred.ax, pred.ay};
    candidates[count++] = {pred.cx, pred.cy};
  }
  const Motion motion = SearchMotion(pics.source.planes[0], pics.reference.planes[0], mbX * 16,
                                     mbY * 16, 16, pred, candidates, count, s);
  Prediction p;
  Predict(pics.reference, mbX, mbY, motion.mvx, motion.mvy, params, &p);
  code = MbCode{};
  int cbp = 0;
  for (int k = 0; k < 6; ++k) {
    BlockCode& bc = code.blocks[k];
    bc.coded = QuantizeResidual(pics.source, p, mbX, mbY, k, params.quantizer, bc.levels);
    cbp |= (bc.coded ? 1 : 0) << (5 - k);
  }
  code.cbpSymbol = cbp;
  const MvChoice choice =
      ChooseDifferential(pred, motion.mvx, motion.mvy, s.range, s.quarterPel, s.mvTable);
  const int unit = s.quarterPel ? 1 : 2;
  code.kind = cbp == 0 && choice.dx == 0 && choice.dy == 0 ? MbKind::kSkipped : MbKind::kInter;
  code.dmvX[0] = choice.dx / unit;
  code.dmvY[0] = choice.dy / unit;
  code.hybrid[0] = static_cast<int8_t>(choice.hybridBit);
  for (int k = 0; k < 6; ++k) {
    const BlockPos pos = BlockOf(k, mbX, mbY);
    ReconstructBlock(p, k, code.blocks[k], params.quantizer, pics.recon.planes[pos.plane],
                     BlockX(k, mbX), BlockY(k, mbY));
  }
  StoreMotion(pics.grids, mbX, mbY, motion.mvx, motion.mvy);
}

void WriteInterMb(BitWriter& out, const MbCode& code, const InterPictureParams& params,
                  bool rawSkipBits, EscapeState& escape) {
  const bool skipped = code.kind == MbKind::kSkipped;
  if (rawSkipBits)
    out.PutBit(skipped);
  if (skipped) {
    if (code.hybrid[0] >= 0)
      out.PutBit(code.hybrid[0] != 0);
    return;
  }
  const SearchParams& s = params.search;
  const bool coefficients = code.cbpSymbol != 0;
  WriteMvData(out, s.mvTable, code.dmvX[0], code.dmvY[0], false, coefficients, s.quarterPel,
              s.range);
  if (code.hybrid[0] >= 0)
    out.PutBit(code.hybrid[0] != 0);
  if (!coefficients)
    return;
  out.Put(kInterCbpcy[params.cbpTable][code.cbpSymbol]);
  for (int k = 0; k < 6; ++k) {
    const BlockCode& bc = code.blocks[k];
    if (bc.coded)
      WriteCoefficients(out, bc.levels, kScan8x8[0], 0, 64, params.acSet, escape);
  }
}

}  // namespace vantrel::vc1
