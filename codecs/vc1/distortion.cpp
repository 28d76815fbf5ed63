/*
 * Measures how far apart two blocks of 8-bit samples lie, as a plain sum of absolute differences
 * or after a 4x4 Hadamard transform. Sad hands widths of 16 and 8 to SSE2 loops where the build
 * has them, and other widths to the scalar loop, with the same result. Satd adds up Satd4x4 over
 * the tiles of the block. Nothing is kept between calls, and each block has its own stride.
 */
#include "codecs/vc1/distortion.h"

#include <cstdlib>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantrel::vc1 {

namespace {

#if defined(__SSE2__)
// Rows of 16 or 8 samples with the packed absolute-difference sum: the same integer as the
// plain loop, for the block sizes motion search asks for most.
int Sad16(const uint8_t* a, int aStride, const uint8_t* b, int bStride, int height) {
  __m128i acc = _mm_setzero_si128();
  for (int y = 0; y < height; ++y) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(va, vb));
    a += aStride;
    b += bStride;
  }
  // The packed sum leaves one total per 64-bit half, for the left and the right eight samples. A
  // 16x16 block reaches at most 256 * 255 = 65280, so the low 32 bits of each half are enough.
  return _mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(acc, acc));
}

int Sad8(const uint8_t* a, int aStride, const uint8_t* b, int bStride, int height) {
  __m128i acc = _mm_setzero_si128();
  for (int y = 0; y < height; ++y) {
    // Loads eight bytes and zeroes the upper half, so nothing past the eighth sample is read and
    // the low half alone holds the total.
    const __m128i va = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
    const __m128i vb = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(va, vb));
    a += aStride;
    b += bStride;
  }
  return _mm_cvtsi128_si32(acc);
}
#endif

}  // namespace

int Sad(const uint8_t* a, int aStride, const uint8_t* b, int bStride, int width, int height) {
#if defined(__SSE2__)
  if (width == 16)
    return Sad16(a, aStride, b, bStride, height);
  if (width == 8)
    return Sad8(a, aStride, b, bStride, height);
#endif
  int sum = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      sum += std::abs(a[x] - b[x]);
    a += aStride;
    b += bStride;
  }
  return sum;
}

namespace {

int Satd4x4(const uint8_t* a, int aStride, const uint8_t* b, int bStride) {
  int d[4][4];
  for (int y = 0; y < 4; ++y) {
    const int s0 = a[y * aStride + 0] - b[y * bStride + 0];
    const int s1 = a[y * aStride + 1] - b[y * bStride + 1];
    const int s2 = a[y * aStride + 2] - b[y * bStride + 2];
    const int s3 = a[y * aStride + 3] - b[y * bStride + 3];
    const int t0 = s0 + s1, t1 = s0 - s1, t2 = s2 + s3, t3 = s2 - s3;
    d[y][0] = t0 + t2;
    d[y][1] = t1 + t3;
    d[y][2] = t0 - t2;
    d[y][3] = t1 - t3;
  }
  int sum = 0;
  for (int x = 0; x < 4; ++x) {
    const int t0 = d[0][x] + d[1][x], t1 = d[0][x] - d[1][x];
    const int t2 = d[2][x] + d[3][x], t3 = d[2][x] - d[3][x];
    sum += std::abs(t0 + t2) + std::abs(t1 + t3) + std::abs(t0 - t2) + std::abs(t1 - t3);
  }
  return sum;
}

}  // namespace

int Satd(const uint8_t* a, int aStride, const uint8_t* b, int bStride, int width, int height) {
  int sum = 0;
  // Steps in whole tiles, so both dimensions must be multiples of 4: a width of 6 would read 8
  // columns.
  for (int y = 0; y < height; y += 4) {
    for (int x = 0; x < width; x += 4) {
      sum += Satd4x4(a + y * aStride + x, aStride, b + y * bStride + x, bStride);
    }
  }
  // The transform is not normalised: a tile whose samples all differ by 1 gives one coefficient of
  // 16, so 8 after halving.
  return sum / 2;
}

}  // namespace vantrel::vc1
