// The eight run/level code sets of AC coefficients, and the encoder's lookup into them.
#pragma once

#include <cstdint>

namespace vantrel::vc1 {

struct AcCode {
  uint32_t code;
  uint8_t length;
  uint8_t run;
  uint8_t level;
};

struct AcCodingSet {
  const AcCode* codes;
  int size;       // symbols, the escape being the last one
  int lastStart;  // first symbol that ends the block
};

// Order of the sets, as the picture header selects them.
enum CodingSet {
  kHighMotionIntra,
  kHighMotionInter,
  kLowMotionIntra,
  kLowMotionInter,
  kMidRateIntra,
  kMidRateInter,
  kHighRateIntra,
  kHighRateInter,
};

extern const AcCodingSet kAcCodingSets[8];
extern const uint8_t kDeltaLevel[8][31];
extern const uint8_t kLastDeltaLevel[8][44];
extern const uint8_t kDeltaRun[8][57];
extern const uint8_t kLastDeltaRun[8][10];

// Symbol of (run, level, last) in a set, or -1 when only an escape can carry it.
int AcSymbol(int set, int run, int level, bool last);

}  // namespace vantrel::vc1
