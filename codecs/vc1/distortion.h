// Block match measures of the motion search and mode decisions.
#pragma once

#include <cstdint>

namespace vantrel::vc1 {

int Sad(const uint8_t* a, int aStride, const uint8_t* b, int bStride, int width, int height);
// Sum of absolute 4x4 Hadamard-transformed differences, halved.
int Satd(const uint8_t* a, int aStride, const uint8_t* b, int bStride, int width, int height);

}  // namespace vantrel::vc1
