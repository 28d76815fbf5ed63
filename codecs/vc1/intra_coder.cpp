#include "codecs/vc1/intra_coder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codecs/vc1/block_quantizer.h"
#include "codecs/vc1/pixel_kernels.h"
#include "codecs/vc1/rd_quantizer.h"
#include "codecs/vc1/scan_tables.h"
#include "codecs/vc1/transform.h"
#include "codecs/vc1/vlc_tables.h"

namespace vantrel::vc1 {

namespace {

constexpr float kIntraBias = 0.45f;

// The states of neighbouring blocks: those of this macroblock come from the candidate being
// built, the others from the picture's grids.
class Neighbours {
 public:
  Neighbours(const PictureGrids& grids, const MbCandidate& c, int mbX, int mbY)
      : grids_(grids), c_(c), mbX_(mbX), mbY_(mbY) {}

  // Null outside the picture.
  const BlockInfo* At(int plane, int x, int y) const {
    const BlockGrid& g = grids_.planes[plane];
    if (!g.Inside(x, y))
      return nullptr;
    if (plane == 0 && x / 2 == mbX_ && y / 2 == mbY_)
      return &c_.infos[(y & 1) * 2 + (x & 1)];
    return &g.At(x, y);
  }
  // Intra blocks of P pictures predict only from intra neighbours.
  const BlockInfo* Usable(int plane, int x, int y, bool intraOnly) const {
    const BlockInfo* b = At(plane, x, y);
    return b && (!intraOnly || b->intra) ? b : nullptr;
  }

 private:
  const PictureGrids& grids_;
  const MbCandidate& c_;
  int mbX_, mbY_;
};

struct DcPrediction {
  int value;
  bool fromLeft;
  bool acAllowed;  // P pictures: no AC prediction without an intra neighbour
};

int MissingDcPredictor(int dcStep) {
  return (1024 + dcStep / 2) / dcStep;
}

// I pictures: the top (A), top-left (B) and left (C) DC levels pick the predictor and the
// direction of AC prediction; blocks outside the picture count as a mid-grey DC.
DcPrediction PredictDcI(const Neighbours& n, int plane, int x, int y, int missing) {
  const BlockInfo* ta = n.At(plane, x, y - 1);
  const BlockInfo* tb = n.At(plane, x - 1, y - 1);
  const BlockInfo* tc = n.At(plane, x - 1, y);
  const int a = ta ? ta->dc : missing;
  const int b = tb ? tb->dc : missing;
  const int c = tc ? tc->dc : missing;
  if (std::abs(a - b) <= std::abs(b - c))
    return {c, true, true};
  return {a, false, true};
}

// A neighbour's DC level in the units of a block of quantiser index q: the decoder rescales
// it when the neighbour's macroblock had another quantiser.
int RescaledDc(const BlockInfo& from, int q) {
  if (from.quant == 0 || from.quant == q)
    return from.dc;
  const int64_t v = int64_t{from.dc} * kDcStepSize[from.quant] * kDqScale[kDcStepSize[q] - 1];
  return static_cast<int>((v + 0x20000) >> 18);
}

// P pictures: only intra neighbours count; the top-left one holds 0 unless intra. Values from
// macroblocks of another quantiser are rescaled, the top-left one only when both others count.
DcPrediction PredictDcP(const Neighbours& n, int plane, int x, int y, int q) {
  const BlockInfo* ta = n.Usable(plane, x, y - 1, true);
  const BlockInfo* tb = n.At(plane, x - 1, y - 1);
  const BlockInfo* tc = n.Usable(plane, x - 1, y, true);
  const int a = ta ? RescaledDc(*ta, q) : 0;
  const int b = tb && tb->intra ? (ta && tc ? RescaledDc(*tb, q) : tb->dc) : 0;
  const int c = tc ? RescaledDc(*tc, q) : 0;
  DcPrediction p{0, true, ta || tc};
  if (tc && (!ta || std::abs(a - b) <= std::abs(b - c))) {
    p.value = c;
  } else if (ta) {
    p.value = a;
    p.fromLeft = false;
  }
  if (!ta)
    p.fromLeft = true;
  if (!tc)
    p.fromLeft = false;
  return p;
}

// Advanced-profile I pictures: the P-picture rule, every neighbour being intra; with none,
// the prediction counts as from the left, which picks the scan.
DcPrediction PredictDcAdvanced(const Neighbours& n, int plane, int x, int y, int q) {
  DcPrediction p = PredictDcP(n, plane, x, y, q);
  if (!p.acAllowed)
    p.fromLeft = true;
  return p;
}

int LinePosition(bool fromLeft, int k) {
  return fromLeft ? 8 * k : k;
}

// The neighbour's first column or row, rescaled when its macroblock had another AC step.
void AcPredictor(const Neighbours& n, int plane, int x, int y, bool fromLeft, int acStep,
                 int16_t pred[8]) {
  std::fill(pred, pred + 8, 0);
  const BlockInfo* b = fromLeft ? n.At(plane, x - 1, y) : n.At(plane, x, y - 1);
  if (!b)
    return;
  const int16_t* line = fromLeft ? b->col : b->row;
  std::copy(line, line + 8, pred);
  if (b->acStep == 0 || b->acStep == acStep)
    return;
  for (int k = 1; k < 8; ++k) {
    const int64_t v = int64_t{line[k]} * (b->acStep - 1) * kDqScale[acStep - 2];
    pred[k] = static_cast<int16_t>((v + 0x20000) >> 18);
  }
}

// Cost estimate of a line of levels: magnitudes plus a charge per nonzero level.
int LineCost(const int16_t* levels, bool fromLeft, const int16_t* pred) {
  int cost = 0;
  for (int k = 1; k < 8; ++k) {
    const int v = levels[LinePosition(fromLeft, k)] - (pred ? pred[k] : 0);
    cost += std::abs(v) + (v != 0 ? 2 : 0);
  }
  return cost;
}

// The AC levels on rate and distortion, along the scan a block takes without AC prediction.
void RdQuantizeIntraAc(const float coefficients[64], const IntraPictureParams& params, bool chroma,
                       int16_t levels[64]) {
  int16_t rounded[64];
  RoundLevels(coefficients, params.quantizer, rounded);
  std::fill(levels, levels + 64, 0);
  const uint8_t* scan = params.inPPicture        ? kScan8x8[0]
                        : params.interlacedFrame ? kScanInterlacedIntra
                                                 : kScan8x8[1];
  CoefficientRun run{scan, 1, 0};
  for (int i = 1; i < 64; ++i)
    run.nonzero |= static_cast<uint64_t>(rounded[scan[i]] != 0) << i;
  if (run.nonzero == 0)
    return;
  RdQuantizerParams rd;
  rd.quantizer = params.quantizer;
  rd.lambda = params.rdLambda;
  rd.acSet = chroma ? params.chromaSet : params.lumaSet;
  rd.shortEscapes = params.quantizer.index < 8;
  RdQuantizeRun(coefficients, rounded, TransformErrorWeights(TransformType::k8x8), run, rd, levels);
}

void QuantizeIntraBlock(const int16_t samples[64], const IntraPictureParams& params, bool chroma,
                        int16_t levels[64]) {
  const Quantizer& q = params.quantizer;
  const float deadZone = params.acDeadZone;
  float coefficients[64];
  ForwardTransform8x8(samples, coefficients);
  if (params.rdLambda > 0 && deadZone == 0) {
    RdQuantizeIntraAc(coefficients, params, chroma, levels);
  } else if (deadZone == 0) {
    QuantizeAcBlock(coefficients, q, kIntraBias, levels);
  } else {
    for (int i = 1; i < 64; ++i) {
      int level = QuantizeAc(coefficients[i], q, kIntraBias - deadZone);
      // A magnitude below the dead zone rounds to a level of the wrong sign.
      if ((level < 0) != (coefficients[i] < 0))
        level = 0;
      levels[i] = static_cast<int16_t>(level);
    }
  }
  levels[0] = static_cast<int16_t>(QuantizeDc(coefficients[0], q));
}

void ReconstructIntraBlock(const int16_t levels[64], const Quantizer& q, int offset, uint8_t* out,
                           int16_t* signedOut, int stride) {
  int16_t c[64];
  DequantizeAcBlock(levels, q, c);
  c[0] = static_cast<int16_t>(levels[0] * q.dcStep());
  InverseTransform8x8(c);
  for (int r = 0; r < 8; ++r) {
    for (int col = 0; col < 8; ++col) {
      out[r * stride + col] = static_cast<uint8_t>(std::clamp(c[8 * r + col] + offset, 0, 255));
      signedOut[r * stride + col] = c[8 * r + col];
    }
  }
}

// The luma coded flags of I pictures are sent as the difference from a prediction by their
// neighbours.
int PredictedCbpBit(const Neighbours& n, int x, int y) {
  const BlockInfo* a = n.At(0, x - 1, y);
  const BlockInfo* b = n.At(0, x - 1, y - 1);
  const BlockInfo* c = n.At(0, x, y - 1);
  const int va = a ? a->coded : 0;
  const int vb = b ? b->coded : 0;
  const int vc = c ? c->coded : 0;
  return vb == vc ? va : vc;
}

struct IntraBlock {
  int16_t levels[64];
  int16_t pred[8];
  DcPrediction dc;
};

void FinishCode(const IntraBlock (&blocks)[6], const IntraPictureParams& params,
                const Neighbours& n, int mbX, int mbY, MbCandidate* out) {
  MbCode& code = out->code;
  int symbol = 0;
  for (int k = 0; k < 6; ++k) {
    const IntraBlock& b = blocks[k];
    BlockCode& bc = code.blocks[k];
    std::copy(b.levels, b.levels + 64, bc.levels);
    bc.levels[0] = 0;
    const bool predicted = code.acPred && b.dc.acAllowed;
    if (params.inPPicture && !params.interlacedFrame) {
      bc.scan = params.interlacedScan ? kInterlacedIntraScan : 0;
    } else {
      bc.scan = code.acPred ? (b.dc.fromLeft ? 3 : 2) : 1;
      if (params.interlacedFrame && !predicted)
        bc.scan = kInterlacedIntraScan;
    }
    if (predicted) {
      for (int i = 1; i < 8; ++i)
        bc.levels[LinePosition(b.dc.fromLeft, i)] -= b.pred[i];
    }
    bc.coded = HasCoefficients(bc.levels, IntraScan(bc.scan), 1, 64);
    int bit = bc.coded ? 1 : 0;
    if (k < 4 && !params.inPPicture) {
      const BlockPos pos = BlockOf(k, mbX, mbY);
      bit ^= PredictedCbpBit(n, pos.x, pos.y);
    }
    if (k < 4)
      out->infos[k].coded = bc.coded;
    symbol |= bit << (5 - k);
  }
  code.cbpSymbol = symbol;
}

}  // namespace

void LoadBlock(const Plane& plane, int x, int y, int16_t out[64]) {
  WidenBlock8x8(plane.Row(y) + x, plane.stride(), out);
}

int64_t BlockSse(const Plane& source, int x, int y, const uint8_t* block, int stride) {
  int sse = 0;  // at most 64 x 255^2, and a 32-bit sum vectorises
  for (int r = 0; r < 8; ++r) {
    const uint8_t* s = source.Row(y + r) + x;
    for (int c = 0; c < 8; ++c) {
      const int d = s[c] - block[r * stride + c];
      sse += d * d;
    }
  }
  return sse;
}

void AnalyzeIntraMb(const Picture& source, int mbX, int mbY, const IntraPictureParams& params,
                    const PictureGrids& grids, MbCandidate* out) {
  const Quantizer& q = params.quantizer;
  const int offset = params.inPPicture || params.overlapped || params.advanced ? 128 : 0;
  const int missing = params.overlapped ? 0 : MissingDcPredictor(q.dcStep());
  out->Clear();
  out->code.kind = MbKind::kIntra;
  out->code.mquant = static_cast<uint8_t>(q.index);
  const Neighbours n(grids, *out, mbX, mbY);
  IntraBlock blocks[6];
  int costPlain = 0;
  int costPredicted = 0;
  for (int k = 0; k < 6; ++k) {
    const BlockPos pos = BlockOf(k, mbX, mbY);
    IntraBlock& b = blocks[k];
    int16_t samples[64];
    LoadBlock(source.planes[pos.plane], BlockX(k, mbX), BlockY(k, mbY), samples);
    for (int16_t& s : samples)
      s = static_cast<int16_t>(s - offset);
    QuantizeIntraBlock(samples, params, k >= 4, b.levels);
    if (params.inPPicture) {
      b.dc = PredictDcP(n, pos.plane, pos.x, pos.y, q.index);
    } else if (params.advanced) {
      b.dc = PredictDcAdvanced(n, pos.plane, pos.x, pos.y, q.index);
    } else {
      b.dc = PredictDcI(n, pos.plane, pos.x, pos.y, missing);
    }
    AcPredictor(n, pos.plane, pos.x, pos.y, b.dc.fromLeft, q.acStep(), b.pred);
    out->code.blocks[k].dcDiff = b.levels[0] - b.dc.value;
    costPlain += LineCost(b.levels, b.dc.fromLeft, nullptr);
    costPredicted += LineCost(b.levels, b.dc.fromLeft, b.dc.acAllowed ? b.pred : nullptr);

    BlockInfo& info = out->infos[k];
    info.dc = b.levels[0];
    info.intra = true;
    info.pattern = 0xF;
    info.quant = static_cast<uint8_t>(q.index);
    info.acStep = static_cast<uint8_t>(q.acStep());
    for (int i = 1; i < 8; ++i) {
      info.row[i] = b.levels[i];
      info.col[i] = b.levels[8 * i];
    }
    ReconstructIntraBlock(b.levels, q, offset, out->Block(k), out->Signed(k),
                          MbCandidate::Stride(k));
    out->sse += BlockSse(source.planes[pos.plane], BlockX(k, mbX), BlockY(k, mbY), out->Block(k),
                         MbCandidate::Stride(k));
  }
  out->code.acPred = costPredicted < costPlain;
  FinishCode(blocks, params, n, mbX, mbY, out);
}

void CommitMb(const MbCandidate& c, int mbX, int mbY, PictureGrids& grids, Picture& recon,
              SignedPicture* signedOut) {
  // Rows of a constant size, which the compiler copies in one move each: the luma blocks side
  // by side as rows of sixteen.
  Plane& luma = recon.planes[0];
  for (int r = 0; r < 16; ++r)
    std::memcpy(luma.Row(mbY * 16 + r) + mbX * 16, c.luma + r * 16, 16);
  for (int k = 0; k < 6; ++k) {
    const BlockPos pos = BlockOf(k, mbX, mbY);
    grids.planes[pos.plane].At(pos.x, pos.y) = c.infos[k];
    const int x = BlockX(k, mbX);
    const int y = BlockY(k, mbY);
    const int stride = MbCandidate::Stride(k);
    if (k >= 4) {
      Plane& plane = recon.planes[pos.plane];
      for (int r = 0; r < 8; ++r)
        std::memcpy(plane.Row(y + r) + x, c.Block(k) + r * stride, 8);
    }
    if (signedOut == nullptr || !c.infos[k].intra)
      continue;
    const int16_t* s = c.Signed(k);
    for (int r = 0; r < 8; ++r)
      std::memcpy(signedOut->Row(pos.plane, y + r) + x, s + r * stride, 8 * sizeof(int16_t));
  }
}

void WriteIntraBlocks(BitWriter& out, const MbCode& code, const IntraPictureParams& params,
                      EscapeState& escape) {
  for (int k = 0; k < 6; ++k) {
    const BlockCode& bc = code.blocks[k];
    WriteDcDiff(out, bc.dcDiff, k >= 4, params.dcTable, code.mquant);
    if (bc.coded) {
      WriteCoefficients(out, bc.levels, IntraScan(bc.scan), 1, 64,
                        k < 4 ? params.lumaSet : params.chromaSet, escape);
    }
  }
}

void WriteIntraMb(BitWriter& out, const MbCode& code, const IntraPictureParams& params,
                  EscapeState& escape) {
  out.Put(kIntraCbpcy[code.cbpSymbol]);
  out.PutBit(code.acPred);
  WriteIntraBlocks(out, code, params, escape);
}

}  // namespace vantrel::vc1
