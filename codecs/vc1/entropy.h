// Writers of the block and macroblock syntax elements that carry values: DC differentials,
// run/level coefficient sequences and motion vector differentials.
#pragma once

#include <cstdint>

#include "codecs/vc1/bit_writer.h"

namespace vantrel::vc1 {

// The mode-3 escape sizes are sent once per picture, at the first such escape; the sizes are
// fixed large enough for any level the quantiser allows.
class EscapeState {
 public:
  explicit EscapeState(bool shortLevelCode) : shortLevelCode_(shortLevelCode) {}
  void Write(BitWriter& out, int run, int level, bool last);
  // As after the first mode-3 escape of the picture.
  void MarkSent() { sent_ = true; }

 private:
  bool shortLevelCode_;  // PQUANT < 8: a 3-bit level-size code
  bool sent_ = false;
};

void WriteDcDiff(BitWriter& out, int diff, bool chroma, int table, int quantizer);

// Coefficients of one block or sub-block: levels in natural order (8 per row), visited in
// `scan` order from `start` to `count`.
void WriteCoefficients(BitWriter& out, const int16_t* levels, const uint8_t* scan, int start,
                       int count, int set, EscapeState& escape);
// The same for a caller that knows which scan positions hold a nonzero level: bit i of
// `nonzero` for scan position i (from `start`; none at or past the block's length).
void WriteCoefficientsAt(BitWriter& out, const int16_t* levels, const uint8_t* scan, int start,
                         uint64_t nonzero, int set, EscapeState& escape);
// The bits WriteCoefficientsAt writes, found without writing them; `escape` moves on the same.
int CoefficientBitsAt(const int16_t* levels, const uint8_t* scan, int start, uint64_t nonzero,
                      int set, EscapeState& escape);
// The bits of one run/level pair with its sign, escapes included; a mode-3 escape counts as
// one after the picture's first, without the sizes.
int RunLevelBits(int set, int run, int level, bool last, bool shortLevelCode);
// True when any coefficient on the scan from `start` is nonzero.
bool HasCoefficients(const int16_t* levels, const uint8_t* scan, int start, int count);

struct MvRange {
  int kx = 9;
  int ky = 8;
  int rangeX() const { return 1 << (kx - 1); }  // quarter-pel
  int rangeY() const { return 1 << (ky - 1); }
};

// MVDATA: dx, dy in the picture's MV units (half or quarter pel), already wrapped.
void WriteMvData(BitWriter& out, int table, int dx, int dy, bool intra, bool hasCoefficients,
                 bool quarterPel, const MvRange& range);
int MvDataBits(int table, int dx, int dy, bool hasCoefficients, bool quarterPel,
               const MvRange& range);

}  // namespace vantrel::vc1
