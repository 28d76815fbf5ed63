/*
 * Converts between ladder rungs and quantisers, and scales coefficient levels by the quantiser's
 * steps.
 */
#include "codecs/vc1/quantizer.h"

#include <algorithm>
#include <cmath>

#include "codecs/vc1/scan_tables.h"

namespace vantrel::vc1 {

namespace {
constexpr int kHalfRungs = 16;  // indexes 1..8, each without and with HALFQP
}  // namespace

int Quantizer::dcStep() const {
  return kDcStepSize[index];
}

int LadderSize(bool allowHalf) {
  // With half steps, 16 rungs cover indexes 1 to 8 and 23 more cover 9 to 31.
  return allowHalf ? kHalfRungs + 23 : 31;
}

Quantizer QuantizerFromLadder(int rung, bool uniform, bool allowHalf) {
  Quantizer q;
  q.uniform = uniform;
  rung = std::clamp(rung, 0, LadderSize(allowHalf) - 1);
  if (!allowHalf) {
    q.index = rung + 1;
  } else if (rung < kHalfRungs) {
    // Rung 3 gives index 2 with the half step, an AC step of 5.
    q.index = rung / 2 + 1;
    q.half = (rung & 1) != 0;
  } else {
    q.index = rung - kHalfRungs + 9;
  }
  return q;
}

int LadderRung(const Quantizer& q, bool allowHalf) {
  if (!allowHalf)
    return q.index - 1;
  if (q.index <= 8)
    return (q.index - 1) * 2 + (q.half ? 1 : 0);
  return q.index - 9 + kHalfRungs;
}

int DequantizeAc(int level, const Quantizer& q) {
  if (level == 0)
    return 0;
  // Non-uniform levels move away from zero by a further pq: at index 4 without the half step,
  // level -2 gives -16 - 4 = -20.
  int value = level * q.acStep();
  if (!q.uniform)
    value += level < 0 ? -q.pq() : q.pq();
  return value;
}

int QuantizeDc(float coefficient, const Quantizer& q) {
  const int step = q.dcStep();
  // Rounding down keeps limit * step within kMaxCoefficient.
  const int limit = kMaxCoefficient / step;
  const int level = static_cast<int>(std::lround(coefficient / step));
  return std::clamp(level, -limit, limit);
}

}  // namespace vantrel::vc1
