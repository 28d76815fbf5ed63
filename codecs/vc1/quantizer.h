// The picture quantiser and the scalar quantisation of coefficients.
#pragma once

#include <cstdint>

namespace vantrel::vc1 {

struct Quantizer {
  int index = 8;  // PQINDEX, 1-31 (the explicit quantiser: PQUANT = PQINDEX)
  bool half = false;
  bool uniform = true;

  int pq() const { return index; }
  int acStep() const { return 2 * index + (half ? 1 : 0); }
  int dcStep() const;
};

// Quantiser indexes with HALFQP where allowed, as one ladder of step sizes: 1, 1.5, 2, ... 8.5,
// 9, 10, ... 31 (in PQUANT units).
Quantizer QuantizerFromLadder(int rung, bool uniform, bool allowHalf);
int LadderSize(bool allowHalf);
int LadderRung(const Quantizer& q, bool allowHalf);

// bias is the rounding offset in steps (0.5 rounds to nearest).
int QuantizeAc(float coefficient, const Quantizer& q, float bias);
int DequantizeAc(int level, const Quantizer& q);
int QuantizeDc(float coefficient, const Quantizer& q);

}  // namespace vantrel::vc1
