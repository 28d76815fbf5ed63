#include "codecs/vc1/residual_coder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "codecs/vc1/scan_tables.h"
#include "codecs/vc1/transform.h"

namespace vantrel::vc1 {

namespace {

constexpr float kInterBias = 0.3f;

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

void InverseSub(TransformType t, int16_t* block) {
  switch (t) {
    case TransformType::k8x8:
      InverseTransform8x8(block);
      break;
    case TransformType::k8x4:
      InverseTransform8x4(block);
      break;
    case TransformType::k4x8:
      InverseTransform4x8(block);
      break;
    case TransformType::k4x4:
      InverseTransform4x4(block);
      break;
  }
}

bool SubBlockCoded(const BlockCode& bc, const Shape& shape, int j) {
  return (bc.subPattern >> (shape.count - 1 - j)) & 1;
}

// Quantises with one transform; the pattern marks the sub-blocks with a nonzero level.
void Quantize(const int16_t residual[64], TransformType t, const Quantizer& q, BlockCode* bc) {
  const Shape& shape = ShapeOf(t);
  float coefficients[64] = {};
  bc->transform = t;
  bc->subPattern = 0;
  for (int j = 0; j < shape.count; ++j) {
    const int off = shape.offsets[j];
    ForwardTransformSub(t, residual + off, coefficients + off);
    bool any = false;
    for (int i = 0; i < shape.length; ++i) {
      const int pos = shape.scan[i] + off;
      bc->levels[pos] = static_cast<int16_t>(QuantizeAc(coefficients[pos], q, kInterBias));
      any |= bc->levels[pos] != 0;
    }
    bc->subPattern |= (any ? 1 : 0) << (shape.count - 1 - j);
  }
  bc->coded = bc->subPattern != 0;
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
  WriteResidual(scratch, bc, params.acSet, escape, params.advancedScans);
  return sse + params.lambda * scratch.BitCount();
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

// Leaves the block uncoded when the residual's error costs less than its coefficients' bits.
void DropIfNotWorthIt(const int16_t residual[64], const ResidualParams& params, BlockCode* bc) {
  int64_t uncoded = 0;
  for (int i = 0; i < 64; ++i)
    uncoded += residual[i] * residual[i];
  if (uncoded <= Cost(residual, *bc, params)) {
    std::fill(bc->levels, bc->levels + 64, 0);
    bc->transform = TransformType::k8x8;
    bc->subPattern = 0;
    bc->coded = false;
  }
}

}  // namespace

void CodeResidual(const int16_t residual[64], const ResidualParams& params, BlockCode* bc) {
  std::fill(bc->levels, bc->levels + 64, 0);
  // No coefficient exceeds 0.2 x the block's sum of absolute residuals (the largest product of
  // two forward basis values), so a small enough sum quantises to nothing.
  int sum = 0;
  for (int i = 0; i < 64; ++i)
    sum += std::abs(residual[i]);
  if (sum * 0.2f < params.quantizer.acStep() * (1 - kInterBias)) {
    bc->transform = TransformType::k8x8;
    bc->subPattern = 0;
    bc->coded = false;
    return;
  }
  Quantize(residual, TransformType::k8x8, params.quantizer, bc);
  if (!bc->coded)
    return;
  if (params.dropBlocks && FewLevels(*bc, params))
    DropIfNotWorthIt(residual, params, bc);
  if (!params.variableTransform || !bc->coded)
    return;
  int64_t best = Cost(residual, *bc, params);
  for (const TransformType t : {TransformType::k8x4, TransformType::k4x8, TransformType::k4x4}) {
    BlockCode trial = *bc;
    std::fill(trial.levels, trial.levels + 64, 0);
    Quantize(residual, t, params.quantizer, &trial);
    if (!trial.coded)
      continue;
    const int64_t cost = Cost(residual, trial, params);
    if (cost < best) {
      best = cost;
      *bc = trial;
    }
  }
}

void DecodedResidual(const BlockCode& bc, const Quantizer& q, int16_t out[64]) {
  std::fill(out, out + 64, 0);
  if (!bc.coded)
    return;
  const Shape& shape = ShapeOf(bc.transform);
  for (int j = 0; j < shape.count; ++j) {
    if (!SubBlockCoded(bc, shape, j))
      continue;
    const int off = shape.offsets[j];
    for (int i = 0; i < shape.length; ++i) {
      const int pos = shape.scan[i] + off;
      out[pos] = static_cast<int16_t>(DequantizeAc(bc.levels[pos], q));
    }
    InverseSub(bc.transform, out + off);
  }
}

// The order coefficients are sent in; the positions are those of the shape's scan.
const uint8_t* SendOrder(const Shape& shape, bool advancedScans) {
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

void WriteResidual(BitWriter& out, const BlockCode& bc, int acSet, EscapeState& escape,
                   bool advancedScans) {
  const Shape& shape = ShapeOf(bc.transform);
  const uint8_t* order = SendOrder(shape, advancedScans);
  for (int j = 0; j < shape.count; ++j) {
    if (!SubBlockCoded(bc, shape, j))
      continue;
    uint8_t scan[64];
    for (int i = 0; i < shape.length; ++i)
      scan[i] = static_cast<uint8_t>(order[i] + shape.offsets[j]);
    WriteCoefficients(out, bc.levels, scan, 0, shape.length, acSet, escape);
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
