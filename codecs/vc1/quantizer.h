// The picture quantiser and the scalar quantisation of coefficients.
#pragma once

#include <algorithm>
#include <cmath>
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

// Dequantised coefficients stay within 12 bits so that the decoder's 16-bit transform
// intermediates cannot overflow.
constexpr int kMaxCoefficient = 2047;

// bias is the rounding offset in steps (0.5 rounds to nearest). Inline: it runs for every
// coefficient of every trial transform.
inline int QuantizeAc(float coefficient, const Quantizer& q, float bias) {
  const float magnitude = std::fabs(coefficient) - (q.uniform ? 0.0f : static_cast<float>(q.pq()));
  if (magnitude <= 0)
    return 0;
  const int step = q.acStep();
  const int limit = (kMaxCoefficient - (q.uniform ? 0 : q.pq())) / step;
  const int level = std::min(static_cast<int>(magnitude / step + bias), limit);
  return coefficient < 0 ? -level : level;
}
int DequantizeAc(int level, const Quantizer& q);
int QuantizeDc(float coefficient, const Quantizer& q);

}  // namespace vantrel::vc1
