// Variable-length codes of the macroblock layer of interlaced pictures (interlaced frames and
// fields), as {code, length} indexed by the symbol the decoder returns.
#pragma once

#include "codecs/vc1/vlc_tables.h"

namespace vantrel::vc1 {

// MVDATA of pictures with one reference, by IMVTAB; symbol 71 is the escape.
extern const VlcCode kOneRefMvData[4][72];
// MVDATA of field pictures with two references, by IMVTAB; symbol 125 is the escape.
extern const VlcCode kTwoRefMvData[8][126];
// Interlaced-frame P MBMODE, by MBMODETAB: with 4MV macroblocks allowed (15 modes) or not (9).
extern const VlcCode kInterlacedFrameMbMode4Mv[4][15];
extern const VlcCode kInterlacedFrameMbMode[4][9];
// Field-picture MBMODE, by MBMODETAB: mixed-MV pictures (8 modes) and 1MV pictures (6).
extern const VlcCode kFieldMbModeMixed[8][8];
extern const VlcCode kFieldMbMode1Mv[8][6];
// 2MVBP (which field MV carries data), by 2MVBPTAB, and 4MVBP, by 4MVBPTAB.
extern const VlcCode kTwoMvBlockPattern[4][4];
extern const VlcCode kFourMvBlockPattern[4][16];
// Coded block pattern of interlaced P and B macroblocks, by ICBPTAB; symbol = pattern - 1.
extern const VlcCode kInterlacedCbpcy[8][63];

}  // namespace vantrel::vc1
