#include "codecs/vc1/transform.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "codecs/vc1/cpu_features.h"
#if defined(__SSE2__)
#include "codecs/vc1/simd_transpose.h"
#endif

namespace vantrel::vc1 {

namespace {

// Basis rows: sample i of frequency k is kT8[k][i] (resp. kT4).
constexpr int kT8[8][8] = {
    {12, 12, 12, 12, 12, 12, 12, 12},     {16, 15, 9, 4, -4, -9, -15, -16},
    {16, 6, -6, -16, -16, -6, 6, 16},     {15, -4, -16, -9, 9, 16, 4, -15},
    {12, -12, -12, 12, 12, -12, -12, 12}, {9, -16, 4, 15, -15, -4, 16, -9},
    {6, -16, 16, -6, -6, 16, -16, 6},     {4, -9, 15, -16, 16, -15, 9, -4},
};
constexpr int kT4[4][4] = {
    {17, 17, 17, 17}, {22, 10, -10, -22}, {17, -17, -17, 17}, {10, -22, 22, -10}};

template <int N>
constexpr int Basis(int k, int i) {
  return N == 8 ? kT8[k][i] : kT4[k][i];
}

// Rows of `width` samples first, rounded to 16 bits, then columns of `height`; 8-point columns
// round their lower half up by one more, as the decoder's transform does. The sizes are
// template arguments so that every loop has a constant trip count and constant taps.
template <int width, int height>
void Inverse(int16_t* block) {
  for (int y = 0; y < height; ++y) {
    int16_t* row = block + 8 * y;
    int out[8];
    for (int i = 0; i < width; ++i) {
      int sum = 4;
      for (int k = 0; k < width; ++k) {
        sum += Basis<width>(k, i) * row[k];
      }
      out[i] = sum >> 3;
    }
    for (int i = 0; i < width; ++i) {
      row[i] = static_cast<int16_t>(out[i]);
    }
  }
  for (int x = 0; x < width; ++x) {
    int out[8];
    for (int i = 0; i < height; ++i) {
      int sum = 64 + (height == 8 && i >= 4 ? 1 : 0);
      for (int k = 0; k < height; ++k) {
        sum += Basis<height>(k, i) * block[8 * k + x];
      }
      out[i] = sum >> 7;
    }
    for (int i = 0; i < height; ++i) {
      block[8 * i + x] = static_cast<int16_t>(out[i]);
    }
  }
}

#if defined(__SSE2__)
// One N-point pass over N registers of eight lanes: output register i is the sum over k of
// Basis<N>(k, i) times input register k, two registers at a time with 16-bit products summed in
// 32 bits, then `round` (`lowerRound` for outputs 4 to 7), the shift, and the wrap to 16 bits of
// a plain cast.
template <int N, int shift>
void Pass(const __m128i* in, __m128i* out, int round, int lowerRound) {
  __m128i lo[N / 2], hi[N / 2];
  for (int k = 0; k < N / 2; ++k) {
    lo[k] = _mm_unpacklo_epi16(in[2 * k], in[2 * k + 1]);
    hi[k] = _mm_unpackhi_epi16(in[2 * k], in[2 * k + 1]);
  }
  for (int i = 0; i < N; ++i) {
    __m128i sumLo = _mm_set1_epi32(i >= 4 ? lowerRound : round);
    __m128i sumHi = sumLo;
    for (int k = 0; k < N / 2; ++k) {
      const uint32_t pair =
          (static_cast<uint32_t>(static_cast<uint16_t>(Basis<N>(2 * k + 1, i))) << 16) |
          static_cast<uint16_t>(Basis<N>(2 * k, i));
      const __m128i taps = _mm_set1_epi32(static_cast<int>(pair));
      sumLo = _mm_add_epi32(sumLo, _mm_madd_epi16(lo[k], taps));
      sumHi = _mm_add_epi32(sumHi, _mm_madd_epi16(hi[k], taps));
    }
    // Sign-extending the low 16 bits first keeps the pack from saturating.
    sumLo = _mm_srai_epi32(_mm_slli_epi32(_mm_srai_epi32(sumLo, shift), 16), 16);
    sumHi = _mm_srai_epi32(_mm_slli_epi32(_mm_srai_epi32(sumHi, shift), 16), 16);
    out[i] = _mm_packs_epi32(sumLo, sumHi);
  }
}

// The rows of the block are the columns of the first pass: transposed in, transposed back.
// A shape of 4-point rows or columns runs its pass on each half; a half of zeros comes out as
// zeros, so the whole block goes through whatever its sub-blocks' pattern.
template <int width, int height>
void InverseBlock(int16_t* block) {
  __m128i r[8], t[8];
  for (int y = 0; y < 8; ++y)
    r[y] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * y));
  Transpose8x8(r);
  if constexpr (width == 8) {
    Pass<8, 3>(r, t, 4, 4);
  } else {
    Pass<4, 3>(r, t, 4, 4);
    Pass<4, 3>(r + 4, t + 4, 4, 4);
  }
  Transpose8x8(t);
  if constexpr (height == 8) {
    Pass<8, 7>(t, r, 64, 65);
  } else {
    Pass<4, 7>(t, r, 64, 64);
    Pass<4, 7>(t + 4, r + 4, 64, 64);
  }
  for (int y = 0; y < 8; ++y)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * y), r[y]);
}

#endif

struct ForwardBasis {
  float f8[8][8];
  float f4[4][4];
  float across8[8][8];  // transposed: frequency k of sample i is across[i][k]
  float across4[4][4];
  ForwardBasis() {
    for (int k = 0; k < 8; ++k) {
      int norm = 0;
      for (int i = 0; i < 8; ++i)
        norm += kT8[k][i] * kT8[k][i];
      for (int i = 0; i < 8; ++i)
        f8[k][i] = across8[i][k] = 32.0f * kT8[k][i] / norm;
    }
    for (int k = 0; k < 4; ++k) {
      int norm = 0;
      for (int i = 0; i < 4; ++i)
        norm += kT4[k][i] * kT4[k][i];
      for (int i = 0; i < 4; ++i)
        f4[k][i] = across4[i][k] = 32.0f * kT4[k][i] / norm;
    }
  }
  template <int N>
  float At(int k, int i) const {
    return N == 8 ? f8[k][i] : f4[k][i];
  }
  template <int N>
  const float* Across(int i) const {
    return N == 8 ? across8[i] : across4[i];
  }
};

const ForwardBasis& Forward() {
  static const ForwardBasis basis;
  return basis;
}

// The basis rows are orthogonal, so the exact inverse of the integer transform is the
// transposed basis divided by each row's squared norm. Each output is summed over its inputs in
// order, as separate multiplies and adds; the loops run across outputs, so vector lanes give
// the same floats as one output at a time.
template <int width, int height>
void ForwardSized(const int16_t* in, float* out) {
  const ForwardBasis& f = Forward();
  float tmp[height][width];
  for (int y = 0; y < height; ++y) {
    float sum[width] = {};
    for (int x = 0; x < width; ++x) {
      const float sample = in[8 * y + x];
      const float* basis = f.template Across<width>(x);
      for (int u = 0; u < width; ++u)
        sum[u] += basis[u] * sample;
    }
    for (int u = 0; u < width; ++u)
      tmp[y][u] = sum[u];
  }
  for (int v = 0; v < height; ++v) {
    float sum[width] = {};
    for (int y = 0; y < height; ++y) {
      const float weight = f.template At<height>(v, y);
      for (int u = 0; u < width; ++u)
        sum[u] += weight * tmp[y][u];
    }
    for (int u = 0; u < width; ++u)
      out[8 * v + u] = sum[u];
  }
}

#if defined(__SSE2__)
// ForwardSized four outputs to a register: the same multiplies and adds in the same order.
template <int width, int height>
void ForwardSse(const int16_t* in, float* out) {
  const ForwardBasis& f = Forward();
  constexpr int kChunks = width / 4;
  __m128 tmp[height][kChunks];
  for (int y = 0; y < height; ++y) {
    __m128 sum[kChunks];
    for (int c = 0; c < kChunks; ++c)
      sum[c] = _mm_setzero_ps();
    for (int x = 0; x < width; ++x) {
      const __m128 sample = _mm_set1_ps(static_cast<float>(in[8 * y + x]));
      const float* basis = f.template Across<width>(x);
      for (int c = 0; c < kChunks; ++c)
        sum[c] = _mm_add_ps(sum[c], _mm_mul_ps(_mm_loadu_ps(basis + 4 * c), sample));
    }
    for (int c = 0; c < kChunks; ++c)
      tmp[y][c] = sum[c];
  }
  for (int v = 0; v < height; ++v) {
    __m128 sum[kChunks];
    for (int c = 0; c < kChunks; ++c)
      sum[c] = _mm_setzero_ps();
    for (int y = 0; y < height; ++y) {
      const __m128 weight = _mm_set1_ps(f.template At<height>(v, y));
      for (int c = 0; c < kChunks; ++c)
        sum[c] = _mm_add_ps(sum[c], _mm_mul_ps(weight, tmp[y][c]));
    }
    for (int c = 0; c < kChunks; ++c)
      _mm_storeu_ps(out + 8 * v + 4 * c, sum[c]);
  }
}
#endif

#if defined(__x86_64__)
// The transforms of rows of eight, 8x8 and 8x4, are the most frequent: with AVX a row of eight
// outputs is one register, with the same multiplies and adds as ForwardSse in the same order
// (AVX brings no fused multiply-add, which would round differently).
template <int height>
__attribute__((target("avx2"))) void ForwardRowsOf8Avx2(const int16_t* in, float* out) {
  const ForwardBasis& f = Forward();
  __m256 tmp[height];
  for (int y = 0; y < height; ++y) {
    // The row converted once; each sample is then broadcast from memory in one instruction.
    alignas(32) float row[8];
    _mm256_store_ps(row, _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * y)))));
    __m256 sum = _mm256_setzero_ps();
    for (int x = 0; x < 8; ++x) {
      const __m256 sample = _mm256_broadcast_ss(&row[x]);
      sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_loadu_ps(f.across8[x]), sample));
    }
    tmp[y] = sum;
  }
  for (int v = 0; v < height; ++v) {
    __m256 sum = _mm256_setzero_ps();
    for (int y = 0; y < height; ++y)
      sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(f.template At<height>(v, y)), tmp[y]));
    _mm256_storeu_ps(out + 8 * v, sum);
  }
}
#endif

}  // namespace

void InverseTransform8x8(int16_t block[64]) {
#if defined(__SSE2__)
  InverseBlock<8, 8>(block);
#else
  Inverse<8, 8>(block);
#endif
}
void InverseTransform8x4(int16_t* block) {
  Inverse<8, 4>(block);
}
void InverseTransform4x8(int16_t* block) {
  Inverse<4, 8>(block);
}
void InverseTransform4x4(int16_t* block) {
  Inverse<4, 4>(block);
}

void InverseTransformBlock(TransformType type, int16_t block[64]) {
#if defined(__SSE2__)
  switch (type) {
    case TransformType::k8x8:
      InverseBlock<8, 8>(block);
      break;
    case TransformType::k8x4:
      InverseBlock<8, 4>(block);
      break;
    case TransformType::k4x8:
      InverseBlock<4, 8>(block);
      break;
    case TransformType::k4x4:
      InverseBlock<4, 4>(block);
      break;
  }
#else
  static constexpr int kOffsets[4][4] = {{0}, {0, 32}, {0, 4}, {0, 4, 32, 36}};
  static constexpr int kCounts[4] = {1, 2, 2, 4};
  const int t = static_cast<int>(type);
  for (int j = 0; j < kCounts[t]; ++j) {
    int16_t* sub = block + kOffsets[t][j];
    switch (type) {
      case TransformType::k8x8:
        Inverse<8, 8>(sub);
        break;
      case TransformType::k8x4:
        Inverse<8, 4>(sub);
        break;
      case TransformType::k4x8:
        Inverse<4, 8>(sub);
        break;
      case TransformType::k4x4:
        Inverse<4, 4>(sub);
        break;
    }
  }
#endif
}

namespace {

template <int width, int height>
void ForwardAt(const int16_t* in, float* out) {
#if defined(__x86_64__)
  if constexpr (width == 8) {
    if (HasAvx2()) {
      ForwardRowsOf8Avx2<height>(in, out);
      return;
    }
  }
  ForwardSse<width, height>(in, out);
#elif defined(__SSE2__)
  ForwardSse<width, height>(in, out);
#else
  ForwardSized<width, height>(in, out);
#endif
}

}  // namespace

void ForwardTransform8x8(const int16_t in[64], float out[64]) {
  ForwardAt<8, 8>(in, out);
}

void ForwardTransformSub(TransformType type, const int16_t* in, float* out) {
  switch (type) {
    case TransformType::k8x8:
      ForwardAt<8, 8>(in, out);
      break;
    case TransformType::k8x4:
      ForwardAt<8, 4>(in, out);
      break;
    case TransformType::k4x8:
      ForwardAt<4, 8>(in, out);
      break;
    case TransformType::k4x4:
      ForwardAt<4, 4>(in, out);
      break;
  }
}

void ForwardTransformBlock(TransformType type, const int16_t in[64], float out[64]) {
  switch (type) {
    case TransformType::k8x8:
      ForwardAt<8, 8>(in, out);
      break;
    case TransformType::k8x4:
      ForwardAt<8, 4>(in, out);
      ForwardAt<8, 4>(in + 32, out + 32);
      break;
    case TransformType::k4x8:
      ForwardAt<4, 8>(in, out);
      ForwardAt<4, 8>(in + 4, out + 4);
      break;
    case TransformType::k4x4:
      ForwardAt<4, 4>(in, out);
      ForwardAt<4, 4>(in + 4, out + 4);
      ForwardAt<4, 4>(in + 32, out + 32);
      ForwardAt<4, 4>(in + 36, out + 36);
      break;
  }
}

}  // namespace vantrel::vc1
