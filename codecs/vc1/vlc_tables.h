// Variable-length codes of the WMV3 picture and macroblock layers.
#pragma once

#include <cstdint>

namespace vantrel::vc1 {

struct VlcCode {
  uint32_t code;  // in the low `length` bits, most significant bit first on the wire
  uint8_t length;
};

extern const VlcCode kIntraCbpcy[64];     // I-picture coded block pattern, by 6-bit pattern
extern const VlcCode kInterCbpcy[4][64];  // P-picture pattern, by CBPTAB
extern const VlcCode kMvDiff[4][73];      // MVDATA symbol, by MVTAB
extern const VlcCode kDcDiff[2][2][120];  // [TRANSDCTAB][chroma] |DC differential|, 119 = escape
extern const VlcCode kTtmb[3][16];        // macroblock transform type, by quantiser class
extern const VlcCode kTtblk[3][8];        // block transform type
// The transform type (0 8x8, 1 8x4 bottom, 2 8x4 top, 3 8x4, 4 4x8 right, 5 4x8 left, 6 4x8,
// 7 4x4) of each TTBLK symbol.
extern const uint8_t kTtblkTypes[3][8];
// The TTBLK symbol of a transform type.
int TtblkSymbol(int ttIndex, int type);
extern const VlcCode kSubblkpat[3][15];  // 4x4 sub-block pattern minus one
extern const VlcCode kImode[7];          // bitplane coding mode
extern const VlcCode kNorm2[4];
extern const VlcCode kNorm6[64];

}  // namespace vantrel::vc1
