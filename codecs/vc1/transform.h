// The VC-1 integer inverse transforms, exactly as a decoder computes them, and floating-point
// forward transforms scaled to match.
#pragma once

#include <cstdint>

namespace vantrel::vc1 {

// Transform shapes of a block (width x height of each sub-block).
enum class TransformType { k8x8, k8x4, k4x8, k4x4 };

// In place: dequantised coefficients (natural order, row = vertical frequency) to samples.
void InverseTransform8x8(int16_t block[64]);
// One sub-block of an 8x8 block: the coefficients at `offset` (0, 4, 32 or 36) with stride 8.
void InverseTransform8x4(int16_t* block);
void InverseTransform4x8(int16_t* block);
void InverseTransform4x4(int16_t* block);
// Every sub-block of an 8x8 block with the transform of `type` (a sub-block of zeros stays zeros).
void InverseTransformBlock(TransformType type, int16_t block[64]);

// Samples (or residuals) to coefficients of the inverse above.
void ForwardTransform8x8(const int16_t in[64], float out[64]);
void ForwardTransformSub(TransformType type, const int16_t* in, float* out);
// Every sub-block of an 8x8 block with the transform of `type`.
void ForwardTransformBlock(TransformType type, const int16_t in[64], float out[64]);

}  // namespace vantrel::vc1
