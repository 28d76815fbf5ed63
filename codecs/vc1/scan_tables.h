// Coefficient scans and quantiser tables.
#pragma once

#include <cstdint>

namespace vantrel::vc1 {

// [0] inter (and intra blocks of P pictures), [1] intra, [2] intra predicted from the top,
// [3] intra predicted from the left.
extern const uint8_t kScan8x8[4][64];
extern const uint8_t kScan8x4[32];
extern const uint8_t kScan4x8[32];
// The Advanced profile's orders of the same positions.
extern const uint8_t kScan8x4Advanced[32];
extern const uint8_t kScan4x8Advanced[32];
extern const uint8_t kScan4x4[16];
// Intra blocks of interlaced frame pictures without AC prediction.
extern const uint8_t kScanInterlacedIntra[64];
constexpr int kInterlacedIntraScan = 4;
// An intra scan by the number blocks keep: 0-3 a row of kScan8x8, 4 the interlaced one.
inline const uint8_t* IntraScan(int scan) {
  return scan == kInterlacedIntraScan ? kScanInterlacedIntra : kScan8x8[scan];
}
// Inter sub-blocks of interlaced pictures, frames and fields (8x8 blocks take
// kScanInterlacedIntra).
extern const uint8_t kScan8x4Interlaced[32];
extern const uint8_t kScan4x8Interlaced[32];
extern const uint8_t kScan4x4Interlaced[16];
extern const uint8_t kDcStepSize[32];  // by quantiser
extern const int32_t kDqScale[63];     // 2^18 / (i + 1), rounded

}  // namespace vantrel::vc1
