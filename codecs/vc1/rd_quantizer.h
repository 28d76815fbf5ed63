// Rate-distortion quantisation of a run of AC coefficients: each coefficient takes its rounded
// level, one less in magnitude or zero, the set of them that costs least in squared sample error
// plus lambda x the exact bits of the run/level codes that carry them.
#pragma once

#include <cstdint>

#include "codecs/vc1/quantizer.h"
#include "codecs/vc1/transform.h"

namespace vantrel::vc1 {

// The coefficients one run/level sequence sends: their positions in the 8x8 block in the order
// they are sent, the first one sent (1 when the DC goes apart), and bit i set where the rounded
// level at order[i] is not zero.
struct CoefficientRun {
  const uint8_t* order;
  int start = 0;
  uint64_t nonzero = 0;
};

struct RdQuantizerParams {
  Quantizer quantizer;
  int lambda = 1;  // squared sample error per bit
  int acSet = 0;
  bool shortEscapes = false;  // the 3-bit level-size code of the mode-3 escapes
};

// Squared sample error per squared coefficient error at each position of a block of the
// transform, as the decoder's inverse transform spreads it.
const float* TransformErrorWeights(TransformType t);

// The rounding the choice starts from: levels to nearest (natural order).
void RoundLevels(const float coefficients[64], const Quantizer& q, int16_t rounded[64]);
// Sets the levels at the run's nonzero positions (natural order; the others are left alone)
// from the coefficients (natural order, as the forward transform gives them) and their rounded
// levels.
void RdQuantizeRun(const float coefficients[64], const int16_t rounded[64], const float weights[64],
                   const CoefficientRun& run, const RdQuantizerParams& params, int16_t levels[64]);

}  // namespace vantrel::vc1
