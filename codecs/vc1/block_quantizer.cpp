#include "codecs/vc1/block_quantizer.h"

#include "codecs/vc1/cpu_features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantrel::vc1 {

#if defined(__SSE2__)

namespace {

// Four coefficients: the magnitude less the non-uniform offset, divided by the step (the same
// IEEE division as the scalar one), biased, capped at the limit before the truncation (which
// commutes with a cap that is a whole number), then signed again. Truncation is symmetric, so
// the sign may be put back on the float.
inline __m128i QuantizeFour(__m128 c, __m128 offset, __m128 step, __m128 bias, __m128 limit) {
  const __m128 signBit = _mm_set1_ps(-0.0f);
  const __m128 sign = _mm_and_ps(c, signBit);
  const __m128 magnitude = _mm_sub_ps(_mm_andnot_ps(signBit, c), offset);
  const __m128 positive = _mm_cmpgt_ps(magnitude, _mm_setzero_ps());
  __m128 level = _mm_min_ps(_mm_add_ps(_mm_div_ps(magnitude, step), bias), limit);
  level = _mm_or_ps(_mm_and_ps(level, positive), sign);
  return _mm_cvttps_epi32(level);
}

#if defined(__x86_64__)
// QuantizeFour eight coefficients at a time: the same operations on every lane.
__attribute__((target("avx2"))) inline __m256i QuantizeEight(__m256 c, __m256 offset, __m256 step,
                                                             __m256 bias, __m256 limit) {
  const __m256 signBit = _mm256_set1_ps(-0.0f);
  const __m256 sign = _mm256_and_ps(c, signBit);
  const __m256 magnitude = _mm256_sub_ps(_mm256_andnot_ps(signBit, c), offset);
  const __m256 positive = _mm256_cmp_ps(magnitude, _mm256_setzero_ps(), _CMP_GT_OQ);
  __m256 level = _mm256_min_ps(_mm256_add_ps(_mm256_div_ps(magnitude, step), bias), limit);
  level = _mm256_or_ps(_mm256_and_ps(level, positive), sign);
  return _mm256_cvttps_epi32(level);
}

__attribute__((target("avx2"))) void QuantizeAcBlockAvx2(const float coefficients[64],
                                                         const Quantizer& q, float bias,
                                                         int16_t levels[64]) {
  const int pq = q.uniform ? 0 : q.pq();
  const __m256 offset = _mm256_set1_ps(static_cast<float>(pq));
  const __m256 step = _mm256_set1_ps(static_cast<float>(q.acStep()));
  const __m256 vbias = _mm256_set1_ps(bias);
  const __m256 limit = _mm256_set1_ps(static_cast<float>((kMaxCoefficient - pq) / q.acStep()));
  for (int i = 0; i < 64; i += 16) {
    const __m256i lo = QuantizeEight(_mm256_loadu_ps(coefficients + i), offset, step, vbias, limit);
    const __m256i hi =
        QuantizeEight(_mm256_loadu_ps(coefficients + i + 8), offset, step, vbias, limit);
    // The pack works within each half of the registers: a permute puts the halves in order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(levels + i), packed);
  }
}
#endif

}  // namespace

void QuantizeAcBlock(const float coefficients[64], const Quantizer& q, float bias,
                     int16_t levels[64]) {
#if defined(__x86_64__)
  if (HasAvx2()) {
    QuantizeAcBlockAvx2(coefficients, q, bias, levels);
    return;
  }
#endif
  const int pq = q.uniform ? 0 : q.pq();
  const __m128 offset = _mm_set1_ps(static_cast<float>(pq));
  const __m128 step = _mm_set1_ps(static_cast<float>(q.acStep()));
  const __m128 vbias = _mm_set1_ps(bias);
  const __m128 limit = _mm_set1_ps(static_cast<float>((kMaxCoefficient - pq) / q.acStep()));
  for (int i = 0; i < 64; i += 8) {
    const __m128i lo = QuantizeFour(_mm_loadu_ps(coefficients + i), offset, step, vbias, limit);
    const __m128i hi = QuantizeFour(_mm_loadu_ps(coefficients + i + 4), offset, step, vbias, limit);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(levels + i), _mm_packs_epi32(lo, hi));
  }
}

void DequantizeAcBlock(const int16_t levels[64], const Quantizer& q, int16_t out[64]) {
  const __m128i step = _mm_set1_epi16(static_cast<int16_t>(q.acStep()));
  const __m128i pq = _mm_set1_epi16(static_cast<int16_t>(q.uniform ? 0 : q.pq()));
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < 64; i += 8) {
    const __m128i level = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + i));
    const __m128i negative = _mm_cmpgt_epi16(zero, level);
    const __m128i nonzero = _mm_xor_si128(_mm_cmpeq_epi16(level, zero), _mm_set1_epi16(-1));
    // pq with the level's sign: (pq ^ s) - s, for nonzero levels only.
    const __m128i offset =
        _mm_and_si128(_mm_sub_epi16(_mm_xor_si128(pq, negative), negative), nonzero);
    const __m128i value = _mm_add_epi16(_mm_mullo_epi16(level, step), offset);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), value);
  }
}

#else

void QuantizeAcBlock(const float coefficients[64], const Quantizer& q, float bias,
                     int16_t levels[64]) {
  for (int i = 0; i < 64; ++i)
    levels[i] = static_cast<int16_t>(QuantizeAc(coefficients[i], q, bias));
}

void DequantizeAcBlock(const int16_t levels[64], const Quantizer& q, int16_t out[64]) {
  for (int i = 0; i < 64; ++i)
    out[i] = static_cast<int16_t>(DequantizeAc(levels[i], q));
}

#endif

}  // namespace vantrel::vc1
