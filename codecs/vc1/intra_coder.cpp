#include "codecs/vc1/intra_coder.h"

#include <algorithm>
#include <cstdlib>

#include "codecs/vc1/scan_tables.h"
#include "codecs/vc1/transform.h"
#include "codecs/vc1/vlc_tables.h"

namespace vantrel::vc1 {

namespace {

constexpr float kIntraBias = 0.45f;

int MissingDcPredictor(int dcStep) {
  return (1024 + dcStep / 2) / dcStep;
}

struct DcPrediction {
  int value;
  bool fromLeft;
};

// The top (A), top-left (B) and left (C) DC levels pick the predictor and the direction of
// AC prediction; blocks outside the picture count as the DC of a mid-grey block.
DcPrediction PredictDc(const BlockGrid& grid, int x, int y, int missing) {
  const int a = y > 0 ? grid.At(x, y - 1).dc : missing;
  const int b = x > 0 && y > 0 ? grid.At(x - 1, y - 1).dc : missing;
  const int c = x > 0 ? grid.At(x - 1, y).dc : missing;
  if (std::abs(a - b) <= std::abs(b - c))
    return {c, true};
  return {a, false};
}

// The levels that AC prediction adds along the first column (from the left) or row (from the
// top); zero beyond the picture's edge.
void AcPredictor(const BlockGrid& grid, int x, int y, bool fromLeft, int16_t pred[8]) {
  std::fill(pred, pred + 8, 0);
  if (fromLeft && x > 0)
    std::copy(grid.At(x - 1, y).col, grid.At(x - 1, y).col + 8, pred);
  if (!fromLeft && y > 0)
    std::copy(grid.At(x, y - 1).row, grid.At(x, y - 1).row + 8, pred);
}

int LinePosition(bool fromLeft, int k) {
  return fromLeft ? 8 * k : k;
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

struct IntraBlock {
  int16_t levels[64];
  int16_t pred[8];
  bool fromLeft;
};

void QuantizeIntraBlock(const int16_t samples[64], const Quantizer& q, int16_t levels[64]) {
  float coefficients[64];
  ForwardTransform8x8(samples, coefficients);
  levels[0] = static_cast<int16_t>(QuantizeDc(coefficients[0], q));
  for (int i = 1; i < 64; ++i) {
    levels[i] = static_cast<int16_t>(QuantizeAc(coefficients[i], q, kIntraBias));
  }
}

void ReconstructIntraBlock(const int16_t levels[64], const Quantizer& q, int16_t out[64]) {
  out[0] = static_cast<int16_t>(levels[0] * q.dcStep());
  for (int i = 1; i < 64; ++i) {
    out[i] = static_cast<int16_t>(DequantizeAc(levels[i], q));
  }
  InverseTransform8x8(out);
}

int BlockX(int k, int mbX) {
  return k < 4 ? mbX * 16 + (k & 1) * 8 : mbX * 8;
}
int BlockY(int k, int mbY) {
  return k < 4 ? mbY * 16 + (k >> 1) * 8 : mbY * 8;
}

// The luma coded flags are sent as the difference from a prediction by their neighbours.
int PredictedCbpBit(const BlockGrid& grid, int x, int y) {
  const int a = x > 0 ? grid.At(x - 1, y).coded : 0;
  const int b = x > 0 && y > 0 ? grid.At(x - 1, y - 1).coded : 0;
  const int c = y > 0 ? grid.At(x, y - 1).coded : 0;
  return b == c ? a : c;
}

}  // namespace

void LoadBlock(const Plane& plane, int x, int y, int16_t out[64]) {
  for (int r = 0; r < 8; ++r) {
    const uint8_t* row = plane.Row(y + r) + x;
    for (int c = 0; c < 8; ++c)
      out[8 * r + c] = row[c];
  }
}

void StoreBlockClamped(Plane& plane, int x, int y, const int16_t in[64], int offset) {
  for (int r = 0; r < 8; ++r) {
    uint8_t* row = plane.Row(y + r) + x;
    for (int c = 0; c < 8; ++c) {
      row[c] = static_cast<uint8_t>(std::clamp(in[8 * r + c] + offset, 0, 255));
    }
  }
}

void AnalyzeIntraMb(const Picture& source, int mbX, int mbY, const IntraPictureParams& params,
                    PictureGrids& grids, MbCode& code, Picture& recon) {
  const Quantizer& q = params.quantizer;
  const int missing = MissingDcPredictor(q.dcStep());
  IntraBlock blocks[6];
  int costPlain = 0;
  int costPredicted = 0;
  code = MbCode{};
  code.kind = MbKind::kIntra;
  for (int k = 0; k < 6; ++k) {
    const BlockPos pos = BlockOf(k, mbX, mbY);
    BlockGrid& grid = grids.planes[pos.plane];
    IntraBlock& b = blocks[k];
    int16_t samples[64];
    LoadBlock(source.planes[pos.plane], BlockX(k, mbX), BlockY(k, mbY), samples);
    QuantizeIntraBlock(samples, q, b.levels);
    const DcPrediction dc = PredictDc(grid, pos.x, pos.y, missing);
    b.fromLeft = dc.fromLeft;
    AcPredictor(grid, pos.x, pos.y, b.fromLeft, b.pred);
    code.blocks[k].dcDiff = b.levels[0] - dc.value;
    costPlain += LineCost(b.levels, b.fromLeft, nullptr);
    costPredicted += LineCost(b.levels, b.fromLeft, b.pred);

    BlockInfo& info = grid.At(pos.x, pos.y);
    info = BlockInfo{};
    info.dc = b.levels[0];
    info.intra = true;
    info.quantizer = q.pq();
    for (int i = 1; i < 8; ++i) {
      info.row[i] = b.levels[i];
      info.col[i] = b.levels[8 * i];
    }
    int16_t out[64];
    ReconstructIntraBlock(b.levels, q, out);
    StoreBlockClamped(recon.planes[pos.plane], BlockX(k, mbX), BlockY(k, mbY), out, 0);
  }
  code.acPred = costPredicted < costPlain;
  int symbol = 0;
  for (int k = 0; k < 6; ++k) {
    const IntraBlock& b = blocks[k];
    BlockCode& bc = code.blocks[k];
    std::copy(b.levels, b.levels + 64, bc.levels);
    bc.levels[0] = 0;
    bc.scan = code.acPred ? (b.fromLeft ? 3 : 2) : 1;
    if (code.acPred) {
      for (int i = 1; i < 8; ++i)
        bc.levels[LinePosition(b.fromLeft, i)] -= b.pred[i];
    }
    bc.coded = HasCoefficients(bc.levels, kScan8x8[bc.scan], 1, 64);
    int bit = bc.coded ? 1 : 0;
    if (k < 4) {
      const BlockPos pos = BlockOf(k, mbX, mbY);
      BlockGrid& grid = grids.planes[0];
      bit ^= PredictedCbpBit(grid, pos.x, pos.y);
      grid.At(pos.x, pos.y).coded = bc.coded;
    }
    symbol |= bit << (5 - k);
  }
  code.cbpSymbol = symbol;
}

void WriteIntraMb(BitWriter& out, const MbCode& code, const IntraPictureParams& params,
                  EscapeState& escape) {
  out.Put(kIntraCbpcy[code.cbpSymbol]);
  out.PutBit(code.acPred);
  for (int k = 0; k < 6; ++k) {
    const BlockCode& bc = code.blocks[k];
    WriteDcDiff(out, bc.dcDiff, k >= 4, params.dcTable, params.quantizer.pq());
    if (bc.coded) {
      WriteCoefficients(out, bc.levels, kScan8x8[bc.scan], 1, 64,
                        k < 4 ? params.lumaSet : params.chromaSet, escape);
    }
  }
}

}  // namespace vantrel::vc1
