#include "codecs/vc1/residual_coder.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>

#include "codecs/vc1/block_quantizer.h"
#include "codecs/vc1/pixel_kernels.h"
#include "codecs/vc1/rd_quantizer.h"
#include "codecs/vc1/scan_tables.h"
#include "codecs/vc1/transform.h"
#include "codecs/vc1/vlc_tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantrel::vc1 {

uint64_t NonzeroPositions(const int16_t levels[64]);

namespace {

constexpr float kInterBias = 0.3f;
// The rounding of the transforms tried before the levels of the chosen one are chosen on rate
// and distortion: nearer to that choice than the dead zone of plain rounding.
constexpr float kTrialBias = 0.2f;

float Bias(const ResidualParams& params) {
  return params.rdQuantization ? kTrialBias : kInterBias;
}

// The sub-blocks of each transform: where each starts in the 8x8 block, and its scan.
struct Shape {
  TransformType type;
  int count;
  int offsets[4];
  const uint8_t* scan;
  int length;
};

const Shape& ShapeOf(TransformType t) {
  static const Shape kShapes[4] = {
      {TransformType::k8x8, 1, {0}, kScan8x8[0], 64},
      {TransformType::k8x4, 2, {0, 32}, kScan8x4, 32},
      {TransformType::k4x8, 2, {0, 4}, kScan4x8, 32},
      {TransformType::k4x4, 4, {0, 4, 32, 36}, kScan4x4, 16},
  };
  return kShapes[static_cast<int>(t)];
}

// The scan of every sub-block of every transform, as positions in the 8x8 block.
// And for each, where on its scan every position of the block lies, with a mask of its
// positions.
// The order coefficients are sent in; the positions are those of the shape's scan.
const uint8_t* SendOrder(const Shape& shape, bool advancedScans, bool interlacedScans) {
  if (interlacedScans) {
    switch (shape.type) {
      case TransformType::k8x8:
        return kScanInterlacedIntra;
      case TransformType::k8x4:
        return kScan8x4Interlaced;
      case TransformType::k4x8:
        return kScan4x8Interlaced;
      case TransformType::k4x4:
        return kScan4x4Interlaced;
    }
  }
  if (!advancedScans)
    return shape.scan;
  switch (shape.type) {
    case TransformType::k8x4:
      return kScan8x4Advanced;
    case TransformType::k4x8:
      return kScan4x8Advanced;
    default:
      return shape.scan;
  }
}

struct BlockScans {
  uint8_t of[4][4][64];
  uint8_t index[4][4][64];
  uint64_t positions[4][4] = {};
  BlockScans(bool advancedScans, bool interlacedScans) {
    for (int t = 0; t < 4; ++t) {
      const Shape& shape = ShapeOf(static_cast<TransformType>(t));
      const uint8_t* order = SendOrder(shape, advancedScans, interlacedScans);
      for (int j = 0; j < shape.count; ++j) {
        for (int i = 0; i < shape.length; ++i) {
          const int pos = order[i] + shape.offsets[j];
          of[t][j][i] = static_cast<uint8_t>(pos);
          index[t][j][pos] = static_cast<uint8_t>(i);
          positions[t][j] |= uint64_t{1} << pos;
        }
      }
    }
  }
};

const BlockScans& Scans(bool advancedScans, bool interlacedScans) {
  static const BlockScans main(false, false);
  static const BlockScans advanced(true, false);
  static const BlockScans interlaced(true, true);
  return interlacedScans ? interlaced : advancedScans ? advanced : main;
}

bool SubBlockCoded(const BlockCode& bc, const Shape& shape, int j) {
  return (bc.subPattern >> (shape.count - 1 - j)) & 1;
}

// Which quadrants of the block hold a nonzero level: bit 3 top-left ... bit 0 bottom-right.
int NonzeroQuadrants(const int16_t levels[64]) {
  int left[2] = {}, right[2] = {};
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 4; ++c) {
      left[r >> 2] |= levels[8 * r + c];
      right[r >> 2] |= levels[8 * r + c + 4];
    }
  }
  return (left[0] != 0) << 3 | (right[0] != 0) << 2 | (left[1] != 0) << 1 | (right[1] != 0);
}

// The sub-blocks of a transform with a nonzero level, first sub-block in the highest bit.
uint8_t SubBlockPattern(TransformType t, int quadrants) {
  const bool tl = quadrants & 8, tr = quadrants & 4, bl = quadrants & 2, br = quadrants & 1;
  switch (t) {
    case TransformType::k8x8:
      return quadrants != 0;
    case TransformType::k8x4:
      return static_cast<uint8_t>((tl || tr) << 1 | (bl || br));
    case TransformType::k4x8:
      return static_cast<uint8_t>((tl || bl) << 1 | (tr || br));
    case TransformType::k4x4:
      return static_cast<uint8_t>(quadrants);
  }
  return 0;
}

// Each sub-block's levels chosen on their rate and distortion.
void RdQuantize(const float coefficients[64], TransformType t, const ResidualParams& params,
                int16_t levels[64]) {
  int16_t rounded[64];
  RoundLevels(coefficients, params.quantizer, rounded);
  std::fill(levels, levels + 64, 0);
  const uint64_t nonzero = NonzeroPositions(rounded);
  if (nonzero == 0)
    return;
  const Shape& shape = ShapeOf(t);
  const BlockScans& scans = Scans(params.advancedScans, params.interlacedScans);
  const int type = static_cast<int>(t);
  RdQuantizerParams rd;
  rd.quantizer = params.quantizer;
  // A quarter more than the modes' lambda: measured the better trade on film and on graphics.
  rd.lambda = params.lambda + params.lambda / 4;
  rd.acSet = params.acSet;
  rd.shortEscapes = params.quantizer.index < 8;
  for (int j = 0; j < shape.count; ++j) {
    CoefficientRun run{scans.of[type][j], 0, 0};
    for (uint64_t left = nonzero & scans.positions[type][j]; left != 0; left &= left - 1)
      run.nonzero |= uint64_t{1} << scans.index[type][j][std::countr_zero(left)];
    if (run.nonzero != 0)
      RdQuantizeRun(coefficients, rounded, TransformErrorWeights(t), run, rd, levels);
  }
}

void SetPattern(BlockCode* bc) {
  bc->subPattern = SubBlockPattern(bc->transform, NonzeroQuadrants(bc->levels));
  bc->coded = bc->subPattern != 0;
}

// Quantises with one transform; the pattern marks the sub-blocks with a nonzero level. The
// coefficients are kept for a second quantisation.
void Quantize(const int16_t residual[64], TransformType t, const ResidualParams& params,
              BlockCode* bc, float coefficients[64]) {
  ForwardTransformBlock(t, residual, coefficients);
  QuantizeAcBlock(coefficients, params.quantizer, Bias(params), bc->levels);
  bc->transform = t;
  SetPattern(bc);
}

// The transform chosen, its levels are chosen again on rate and distortion: the choice costs
// too much to make for every transform tried.
void Requantize(const float coefficients[64], const ResidualParams& params, BlockCode* bc) {
  RdQuantize(coefficients, bc->transform, params, bc->levels);
  SetPattern(bc);
  if (!bc->coded) {
    bc->transform = TransformType::k8x8;
    bc->subPattern = 0;
  }
}

// The block's transform type as TTBLK sends it, and the sub-block pattern of a 4x4 one. The
// first coded block of a macroblock sends its type in TTMB instead, with the pattern: TTBLK
// stands for it.
int TransformTypeBits(const BlockCode& bc, const ResidualParams& params) {
  if (!params.variableTransform)
    return 0;
  const int tt = params.ttIndex;
  int bits = kTtblk[tt][TtblkSymbol(tt, TransformSyntax(bc))].length;
  if (bc.transform == TransformType::k4x4)
    bits += kSubblkpat[tt][bc.subPattern - 1].length;
  return bits;
}

int64_t Cost(const int16_t residual[64], const BlockCode& bc, const ResidualParams& params) {
  int16_t decoded[64];
  DecodedResidual(bc, params.quantizer, decoded);
  int64_t sse = 0;
  for (int i = 0; i < 64; ++i) {
    const int d = residual[i] - decoded[i];
    sse += d * d;
  }
  BitWriter scratch = BitWriter::Counter();
  EscapeState escape(params.quantizer.index < 8);
  WriteResidual(scratch, bc, params.acSet, escape, params.advancedScans, params.interlacedScans);
  return sse + params.lambda * (scratch.BitCount() + TransformTypeBits(bc, params));
}

// Only blocks of a few small levels can remove less error than their bits cost: the error a
// level removes grows with its square, while its bits grow slowly.
bool FewLevels(const BlockCode& bc, const ResidualParams& params) {
  int sum = 0;
  for (int i = 0; i < 64; ++i)
    sum += std::abs(bc.levels[i]);
  const int64_t step = params.quantizer.acStep();
  return sum * step * step <= 60 * static_cast<int64_t>(params.lambda);
}

// Leaves the block uncoded when the residual's error costs less than its coefficients' bits;
// the cost of the coded block otherwise.
int64_t DropIfNotWorthIt(const int16_t residual[64], const ResidualParams& params, BlockCode* bc) {
  int64_t uncoded = 0;
  for (int i = 0; i < 64; ++i)
    uncoded += residual[i] * residual[i];
  const int64_t coded = Cost(residual, *bc, params);
  if (uncoded <= coded) {
    std::fill(bc->levels, bc->levels + 64, 0);
    bc->transform = TransformType::k8x8;
    bc->subPattern = 0;
    bc->coded = false;
  }
  return coded;
}

}  // namespace

void CodeResidual(const int16_t residual[64], const ResidualParams& params, BlockCode* bc) {
  std::fill(bc->levels, bc->levels + 64, 0);
  // No coefficient exceeds 0.2 x the block's sum of absolute residuals (the largest product of
  // two forward basis values), so a small enough sum quantises to nothing.
  const int sum = SumOfMagnitudes64(residual);
  if (sum * 0.2f < params.quantizer.acStep() * (1 - Bias(params))) {
    bc->transform = TransformType::k8x8;
    bc->subPattern = 0;
    bc->coded = false;
    return;
  }
  float coefficients[64];
  Quantize(residual, TransformType::k8x8, params, bc, coefficients);
  if (!bc->coded)
    return;
  int64_t best = -1;  // the cost of the 8x8 levels, once known
  if (params.dropBlocks && FewLevels(*bc, params))
    best = DropIfNotWorthIt(residual, params, bc);
  if (!bc->coded)
    return;
  if (params.variableTransform) {
    if (best < 0)
      best = Cost(residual, *bc, params);
    for (const TransformType t : {TransformType::k8x4, TransformType::k4x8, TransformType::k4x4}) {
      BlockCode trial = *bc;
      float trialCoefficients[64];
      Quantize(residual, t, params, &trial, trialCoefficients);
      if (!trial.coded)
        continue;
      const int64_t cost = Cost(residual, trial, params);
      if (cost < best) {
        best = cost;
        *bc = trial;
        std::copy(trialCoefficients, trialCoefficients + 64, coefficients);
      }
    }
  }
  if (params.rdQuantization)
    Requantize(coefficients, params, bc);
}

void DecodedResidual(const BlockCode& bc, const Quantizer& q, int16_t out[64]) {
  if (!bc.coded) {
    std::fill(out, out + 64, 0);
    return;
  }
  DequantizeAcBlock(bc.levels, q, out);
  const Shape& shape = ShapeOf(bc.transform);
  for (int j = 0; j < shape.count; ++j) {
    if (SubBlockCoded(bc, shape, j))
      continue;
    const int off = shape.offsets[j];
    for (int i = 0; i < shape.length; ++i)
      out[shape.scan[i] + off] = 0;
  }
  InverseTransformBlock(bc.transform, out);
}

// Bit p for a nonzero level at natural position p.
uint64_t NonzeroPositions(const int16_t levels[64]) {
#if defined(__SSE2__)
  uint64_t mask = 0;
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < 8; r += 2) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + 8 * r));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + 8 * r + 8));
    const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    mask |= static_cast<uint64_t>(~_mm_movemask_epi8(zeros) & 0xFFFF) << (8 * r);
  }
  return mask;
#else
  uint64_t mask = 0;
  for (int p = 0; p < 64; ++p)
    mask |= static_cast<uint64_t>(levels[p] != 0) << p;
  return mask;
#endif
}

void WriteResidual(BitWriter& out, const BlockCode& bc, int acSet, EscapeState& escape,
                   bool advancedScans, bool interlacedScans) {
  const Shape& shape = ShapeOf(bc.transform);
  const BlockScans& scans = Scans(advancedScans, interlacedScans);
  const int t = static_cast<int>(bc.transform);
  const uint64_t nonzero = NonzeroPositions(bc.levels);
  for (int j = 0; j < shape.count; ++j) {
    if (!SubBlockCoded(bc, shape, j))
      continue;
    // The few nonzero positions of the sub-block, moved to their places on its scan.
    uint64_t onScan = 0;
    for (uint64_t left = nonzero & scans.positions[t][j]; left != 0; left &= left - 1)
      onScan |= uint64_t{1} << scans.index[t][j][std::countr_zero(left)];
    WriteCoefficientsAt(out, bc.levels, scans.of[t][j], 0, onScan, acSet, escape);
  }
}

int TransformSyntax(const BlockCode& bc) {
  switch (bc.transform) {
    case TransformType::k8x8:
      return 0;
    case TransformType::k8x4:
      return bc.subPattern == 3 ? 3 : bc.subPattern == 2 ? 2 : 1;
    case TransformType::k4x8:
      return bc.subPattern == 3 ? 6 : bc.subPattern == 2 ? 5 : 4;
    case TransformType::k4x4:
      return 7;
  }
  return 0;
}

uint8_t CodedQuadrants(const BlockCode& bc) {
  if (!bc.coded)
    return 0;
  switch (bc.transform) {
    case TransformType::k8x8:
      return 0xF;
    case TransformType::k8x4:
      return static_cast<uint8_t>(((bc.subPattern & 2) ? 12 : 0) | ((bc.subPattern & 1) ? 3 : 0));
    case TransformType::k4x8:
      return static_cast<uint8_t>(((bc.subPattern & 2) ? 10 : 0) | ((bc.subPattern & 1) ? 5 : 0));
    case TransformType::k4x4:
      return bc.subPattern;
  }
  return 0;
}

}  // namespace vantrel::vc1
