// Whole-block quantisation and dequantisation of AC coefficients: the same integers as
// QuantizeAc and DequantizeAc one coefficient at a time, eight coefficients to a step.
#pragma once

#include <cstdint>

#include "codecs/vc1/quantizer.h"

namespace vantrel::vc1 {

// levels[i] = QuantizeAc(coefficients[i], q, bias) for all 64 positions.
void QuantizeAcBlock(const float coefficients[64], const Quantizer& q, float bias,
                     int16_t levels[64]);
// out[i] = DequantizeAc(levels[i], q) for all 64 positions, wrapped to 16 bits.
void DequantizeAcBlock(const int16_t levels[64], const Quantizer& q, int16_t out[64]);

}  // namespace vantrel::vc1
