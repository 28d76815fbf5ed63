// The coding decisions of one macroblock, made by the analysis and read by the bitstream
// writer.
#pragma once

#include <cstdint>

#include "codecs/vc1/transform.h"

namespace vantrel::vc1 {

struct BlockCode {
  int16_t levels[64] = {};  // what is sent, natural order (AC prediction already removed)
  int dcDiff = 0;           // intra blocks
  bool coded = false;       // coefficients are sent (intra: AC coefficients)
  uint8_t scan = 0;         // intra scan of I pictures: 1 plain, 2 from the top, 3 from the left
  TransformType transform = TransformType::k8x8;
  uint8_t subPattern = 0xF;  // coded sub-blocks of 8x4/4x8/4x4 (bit 3 first sub-block)
};

enum class MbKind : uint8_t { kIntra, kInter, kSkipped };

struct MbCode {
  MbKind kind = MbKind::kIntra;
  bool fourMv = false;
  bool acPred = false;
  int cbpSymbol = 0;  // I pictures: predicted CBPCY symbol; P pictures: the coded pattern
  BlockCode blocks[6];
  // Inter macroblocks: MV differential per 8x8 luma block (one for 1MV) in picture units, and
  // the hybrid prediction bit when the predictor asks for one (-1 when it does not).
  int dmvX[4] = {};
  int dmvY[4] = {};
  int8_t hybrid[4] = {-1, -1, -1, -1};
  bool mvCoded[4] = {};  // 4MV: MVDATA present for the block
  uint8_t mquant = 0;    // the quantiser index the macroblock was coded with
  // Field P pictures with two reference fields, inter macroblocks: the field of their MVs (0
  // the same parity, 1 the other; -1 elsewhere), and the predictor flags sent with them, bit n
  // block n's (bit 0 the one of 1MV).
  int8_t fieldReference = -1;
  uint8_t predictorFlags = 0;
};

}  // namespace vantrel::vc1
