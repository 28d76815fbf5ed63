/*
 * Computes 8x8 sample differences, widening, clamped reconstruction and 64-value sums, with SSE2
 * intrinsics where the compiler targets them and plain loops otherwise. Both branches give equal
 * results within the ranges the header sets, so a change to one needs the same change in the
 * other. The functions share no state, and blocks and arrays need no particular alignment.
 */
#include "codecs/vc1/pixel_kernels.h"

#include <algorithm>
#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantrel::vc1 {

#if defined(__SSE2__)
namespace {

// Reads exactly eight bytes, so a row at the end of a plane is not overrun; interleaving with
// zeros makes them 16-bit values of 0 to 255.
__m128i LoadWide(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_setzero_si128());
}

}  // namespace

void SubtractBlock8x8(const uint8_t* a, int aStride, const uint8_t* b, int bStride,
                      int16_t out[64]) {
  for (int r = 0; r < 8; ++r) {
    const __m128i d = _mm_sub_epi16(LoadWide(a + r * aStride), LoadWide(b + r * bStride));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * r), d);
  }
}

void WidenBlock8x8(const uint8_t* a, int aStride, int16_t out[64]) {
  for (int r = 0; r < 8; ++r)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * r), LoadWide(a + r * aStride));
}

void AddBlock8x8(const int16_t residual[64], uint8_t* block, int stride) {
  // A 16-bit add that saturates, then the unsigned pack: the same clamp as the plain sum.
  for (int r = 0; r < 8; ++r) {
    uint8_t* row = block + r * stride;
    // Saturation matters for large residuals: 255 + 32767 stays at 32767 and packs to 255, where a
    // wrapping add would turn negative and pack to 0.
    const __m128i v = _mm_adds_epi16(
        LoadWide(row), _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual + 8 * r)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row), _mm_packus_epi16(v, v));
  }
}

int SumOfSquares64(const int16_t values[64]) {
  __m128i acc = _mm_setzero_si128();
  for (int i = 0; i < 64; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
    // Squares eight values and adds them in neighbouring pairs, leaving four 32-bit partial sums.
    acc = _mm_add_epi32(acc, _mm_madd_epi16(v, v));
  }
  // Swapping the 64-bit halves, then the neighbours within each half, gathers all four partial
  // sums in the lowest lane.
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4E));
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xB1));
  return _mm_cvtsi128_si32(acc);
}

int SumOfMagnitudes64(const int16_t values[64]) {
  // Each magnitude fits a signed 16-bit lane; pairs are summed in 32 bits by the multiply-add.
  __m128i acc = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  for (int i = 0; i < 64; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
    const __m128i sign = _mm_srai_epi16(v, 15);
    // With sign -1 for negatives and 0 otherwise, this negates only negatives: -5 becomes 4, then
    // 5. -32768 would stay negative.
    const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
    acc = _mm_add_epi32(acc, _mm_madd_epi16(magnitude, ones));
  }
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4E));
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xB1));
  return _mm_cvtsi128_si32(acc);
}

#else

void SubtractBlock8x8(const uint8_t* a, int aStride, const uint8_t* b, int bStride,
                      int16_t out[64]) {
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c)
      out[8 * r + c] = static_cast<int16_t>(a[r * aStride + c] - b[r * bStride + c]);
  }
}

void WidenBlock8x8(const uint8_t* a, int aStride, int16_t out[64]) {
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c)
      out[8 * r + c] = a[r * aStride + c];
  }
}

void AddBlock8x8(const int16_t residual[64], uint8_t* block, int stride) {
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      uint8_t& v = block[r * stride + c];
      // The sum is formed as an int, so it cannot wrap before the clamp.
      v = static_cast<uint8_t>(std::clamp(v + residual[8 * r + c], 0, 255));
    }
  }
}

int SumOfSquares64(const int16_t values[64]) {
  int sum = 0;
  for (int i = 0; i < 64; ++i)
    sum += values[i] * values[i];
  return sum;
}

int SumOfMagnitudes64(const int16_t values[64]) {
  int sum = 0;
  for (int i = 0; i < 64; ++i)
    sum += std::abs(values[i]);
  return sum;
}

#endif

}  // namespace vantrel::vc1
