// Small 8x8 sample kernels of the macroblock coders: differences, widening and reconstruction.
#pragma once

#include <cstdint>

namespace vantrel::vc1 {

// out = a - b over an 8x8 block, natural order.
void SubtractBlock8x8(const uint8_t* a, int aStride, const uint8_t* b, int bStride,
                      int16_t out[64]);
// The samples of an 8x8 block as 16-bit values.
void WidenBlock8x8(const uint8_t* a, int aStride, int16_t out[64]);
// block = clamp(block + residual, 0, 255) over an 8x8 block.
void AddBlock8x8(const int16_t residual[64], uint8_t* block, int stride);
// The sum of the squares of 64 values, each of a magnitude below 2^15 and all of them summing
// within 31 bits.
int SumOfSquares64(const int16_t values[64]);
// The sum of the magnitudes of 64 values, none of them -32768.
int SumOfMagnitudes64(const int16_t values[64]);

}  // namespace vantrel::vc1
