// Motion-compensated prediction exactly as the decoder forms it: bicubic or bilinear luma,
// bilinear quarter-pel chroma, the rounding control, and the clamping of positions to one
// macroblock beyond the macroblock-aligned picture.
#pragma once

#include <cstdint>

#include "codecs/vc1/picture.h"

namespace vantrel::vc1 {

enum class LumaFilter { kBicubic, kBilinear };

// size x size luma samples (16 or 8) for the block whose top-left is (x, y), MV in quarter pel.
void PredictLuma(const Plane& ref, int x, int y, int size, int mvx, int mvy, LumaFilter filter,
                 bool rnd, uint8_t* out, int outStride);

// The bicubic prediction at the half-pel phase of (mvx, mvy) over a window that is one pixel
// wider when the horizontal fraction is a half and one taller when the vertical one is: the
// blocks PredictLuma gives for that MV and for the MVs one whole pixel right, down, or both.
// False, with nothing written, for other phases and where PredictLuma would clamp a position.
bool PredictLumaHalfPelWindow(const Plane& ref, int x, int y, int size, int mvx, int mvy, bool rnd,
                              uint8_t* out, int outStride);

// The chroma MV of a luma MV (quarter-pel luma units to quarter-pel chroma units).
int ChromaMv(int lumaMv, bool fastUvMc);

// 8x8 chroma samples of the macroblock at chroma position (x, y), MV in quarter chroma pel.
void PredictChroma(const Plane& ref, int x, int y, int uvmx, int uvmy, bool rnd, uint8_t* out,
                   int outStride);
// The same for both chroma planes of a picture at once.
void PredictChromaPair(const Picture& ref, int x, int y, int uvmx, int uvmy, bool rnd,
                       uint8_t* outU, uint8_t* outV, int outStride);

}  // namespace vantrel::vc1
