// Motion compensation of interlaced-frame macroblocks beyond what progressive pictures do: field
// MVs, and the chroma of four frame MVs. A field MV is in quarter pel of frame rows: its
// whole-row part moves the block by frame rows, so an odd one reads the other field, and its
// fraction interpolates between the rows of that field.
#pragma once

#include <cstdint>

#include "codecs/vc1/picture.h"

namespace vantrel::vc1 {

// The two fields of a picture as planes of their own (borders repeated within each field).
struct FieldPlanes {
  Plane fields[3][2];  // [plane][0 top, 1 bottom]
};

void SplitFields(const Picture& frame, FieldPlanes* out);

// The 16x8 luma field block of macroblock (mbX, mbY) for its top or bottom field, with the
// field MV (mvx, mvy), bicubic; written to every other row of `out` from the field's first.
void PredictFieldLuma(const FieldPlanes& ref, int mbX, int mbY, bool bottomField, int mvx, int mvy,
                      bool rnd, uint8_t* out, int outStride);

// The 8x4 chroma field blocks of one chroma plane (1 or 2) for the top or bottom field,
// written to every other row of `out` from the field's first.
void PredictFieldChroma(const FieldPlanes& ref, int plane, int mbX, int mbY, bool bottomField,
                        int mvx, int mvy, bool rnd, uint8_t* out, int outStride);

// The 8x8 chroma of a macroblock with four frame MVs (one per 8x8 luma block, quarter pel):
// each 4x4 quarter from its luma block's MV, in frame rows.
void PredictFourMvChroma(const Plane& ref, int mbX, int mbY, const int16_t mvx[4],
                         const int16_t mvy[4], bool rnd, uint8_t* out, int outStride);

}  // namespace vantrel::vc1
