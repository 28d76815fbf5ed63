#include "platform/avisynth/filters/resize_pass.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "platform/avisynth/filters/kernel_path.h"

namespace avs {

namespace {

constexpr int32_t kRound = 1 << (AxisTaps::kShift - 1);

uint8_t Clamp8(int32_t acc) {
  const int32_t v = (acc + kRound) >> AxisTaps::kShift;
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

bool FitsInt16(const int32_t* weights, size_t n) {
  return std::all_of(weights, weights + n, [](int32_t w) {
    return w >= std::numeric_limits<int16_t>::min() && w <= std::numeric_limits<int16_t>::max();
  });
}

#if defined(__SSE2__)

// 16-bit multiplies that add pairs into 32-bit lanes are exact here: samples are at most 255 and
// weights fit 16 bits, so the vector paths give the scalar sums bit for bit.

__m128i Load8(const uint8_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// The partial sums, in 4 lanes, of one output sample's taps, 8 at a time from `in`.
__m128i TapGroups(const uint8_t* in, const int16_t* w, int groups) {
  const __m128i zero = _mm_setzero_si128();
  __m128i acc = _mm_setzero_si128();
  for (int g = 0; g < groups; ++g) {
    const __m128i samples = _mm_unpacklo_epi8(Load8(in + 8 * g), zero);
    const __m128i weights = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 8 * g));
    acc = _mm_add_epi32(acc, _mm_madd_epi16(samples, weights));
  }
  return acc;
}

// The lanes of a, b, c and d each added up: one total per lane.
__m128i Totals(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
  const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
  return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}

__m128i Rounded(__m128i acc) {
  return _mm_srai_epi32(_mm_add_epi32(acc, _mm_set1_epi32(kRound)), AxisTaps::kShift);
}

// Eight 32-bit sums to 8 clamped bytes in the low half: the saturating packs are the clamp.
__m128i Pack8(__m128i lo, __m128i hi) {
  const __m128i words = _mm_packs_epi32(Rounded(lo), Rounded(hi));
  return _mm_packus_epi16(words, words);
}

// Output samples [0, end) 8 at a time; returns the samples done.
// kGroups: the groups of 8 taps when known at compile time (the common 5 to 8 taps), else 0.
template <int kGroups>
int AcrossSse2(const uint8_t* in, const int* first, const int16_t* w, int padded, int end,
               uint8_t* out) {
  const int groups = kGroups ? kGroups : padded / 8;
  int i = 0;
  for (; i + 8 <= end; i += 8) {
    __m128i s[8];
    for (int k = 0; k < 8; ++k)
      s[k] = TapGroups(in + first[i + k], w + static_cast<size_t>(i + k) * padded, groups);
    const __m128i bytes = Pack8(Totals(s[0], s[1], s[2], s[3]), Totals(s[4], s[5], s[6], s[7]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), bytes);
  }
  return i;
}

__m128i Load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, sizeof(v));
  return _mm_cvtsi32_si128(v);
}

// Lanes [a0 a1 b0 b1] and [c0 c1 d0 d1] to [a b c d].
__m128i PairTotals(__m128i x, __m128i y) {
  const __m128 fx = _mm_castsi128_ps(x);
  const __m128 fy = _mm_castsi128_ps(y);
  return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(fx, fy, _MM_SHUFFLE(2, 0, 2, 0))),
                       _mm_castps_si128(_mm_shuffle_ps(fx, fy, _MM_SHUFFLE(3, 1, 3, 1))));
}

// As AcrossSse2 for at most 4 taps: two output samples to a multiply.
int AcrossShortSse2(const uint8_t* in, const int* first, const int16_t* w, int end, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  int i = 0;
  for (; i + 8 <= end; i += 8) {
    __m128i m[4];
    for (int k = 0; k < 4; ++k) {
      const int a = i + 2 * k;
      const __m128i two = _mm_unpacklo_epi32(Load4(in + first[a]), Load4(in + first[a + 1]));
      const __m128i weights = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 4 * a));
      m[k] = _mm_madd_epi16(_mm_unpacklo_epi8(two, zero), weights);
    }
    const __m128i bytes = Pack8(PairTotals(m[0], m[1]), PairTotals(m[2], m[3]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), bytes);
  }
  return i;
}

// One tap pair's contribution to 16 samples: rows a and b interleaved, times (wa, wb).
void AddRowPair(__m128i a, __m128i b, __m128i pair, __m128i acc[4]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_unpacklo_epi8(a, b);
  const __m128i hi = _mm_unpackhi_epi8(a, b);
  acc[0] = _mm_add_epi32(acc[0], _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), pair));
  acc[1] = _mm_add_epi32(acc[1], _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), pair));
  acc[2] = _mm_add_epi32(acc[2], _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), pair));
  acc[3] = _mm_add_epi32(acc[3], _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), pair));
}

__m128i WeightPair(int32_t a, int32_t b) {
  return _mm_set1_epi32(
      static_cast<int32_t>((static_cast<uint32_t>(b) << 16) | (static_cast<uint32_t>(a) & 0xFFFF)));
}

__m128i Load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Bytes [x, bytes) 16 at a time, every tap added while the sums stay in registers; returns the
// end of the bytes done.
int MixSse2(const uint8_t* const* rows, const int32_t* weights, int count, int bytes, uint8_t* out,
            int x) {
  for (; x + 16 <= bytes; x += 16) {
    __m128i acc[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                      _mm_setzero_si128()};
    int t = 0;
    for (; t + 1 < count; t += 2) {
      AddRowPair(Load16(rows[t] + x), Load16(rows[t + 1] + x),
                 WeightPair(weights[t], weights[t + 1]), acc);
    }
    if (t < count)
      AddRowPair(Load16(rows[t] + x), _mm_setzero_si128(), WeightPair(weights[t], 0), acc);
    const __m128i lo = _mm_packs_epi32(Rounded(acc[0]), Rounded(acc[1]));
    const __m128i hi = _mm_packs_epi32(Rounded(acc[2]), Rounded(acc[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
  }
  return x;
}

// Two output pixels, packed 4 bytes each in the low half of `bytes`, to `out`. RGB24 writes 4
// bytes a pixel: the next pixel's first byte is written over after.
template <int kBytes>
void StorePixelPair(__m128i bytes, uint8_t* out) {
  if (kBytes == 4) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
    return;
  }
  const int32_t lo = _mm_cvtsi128_si32(bytes);
  const int32_t hi = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 4));
  std::memcpy(out, &lo, 4);
  std::memcpy(out + 3, &hi, 4);
}

// Output pixels [0, end) of packed RGB, two at a time: each tap pair's two pixels interleaved
// component by component, times the pair's weights. Returns the pixels done.
template <int kBytes>
int PixelsSse2(const uint8_t* in, const int* first, const int32_t* w2, int pairs, int end,
               uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  auto pixel = [&](int i) {
    const uint8_t* s = in + first[i] * kBytes;
    const int32_t* w = w2 + static_cast<size_t>(i) * pairs;
    __m128i acc = _mm_setzero_si128();
    for (int t = 0; t < pairs; ++t, s += 2 * kBytes) {
      const __m128i two = Load8(s);
      const __m128i mixed = _mm_unpacklo_epi8(two, _mm_srli_si128(two, kBytes));
      acc =
          _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi8(mixed, zero), _mm_set1_epi32(w[t])));
    }
    return acc;
  };
  int i = 0;
  for (; i + 2 <= end; i += 2) {
    StorePixelPair<kBytes>(Pack8(pixel(i), pixel(i + 1)), out + kBytes * i);
  }
  return i;
}

// The AVX2 kernels run the SSE2 ones' steps on both 128-bit halves at once. Their unpacks and
// packs work within each half, so every half ends with the bytes the SSE2 step gives for it.

__attribute__((target("avx2"))) inline __m256i Rounded256(__m256i acc) {
  return _mm256_srai_epi32(_mm256_add_epi32(acc, _mm256_set1_epi32(kRound)), AxisTaps::kShift);
}

__attribute__((target("avx2"))) inline __m256i Halves(__m128i low, __m128i high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

__attribute__((target("avx2"))) inline __m256i Totals256(__m256i a, __m256i b, __m256i c,
                                                         __m256i d) {
  const __m256i ab = _mm256_add_epi32(_mm256_unpacklo_epi32(a, b), _mm256_unpackhi_epi32(a, b));
  const __m256i cd = _mm256_add_epi32(_mm256_unpacklo_epi32(c, d), _mm256_unpackhi_epi32(c, d));
  return _mm256_add_epi32(_mm256_unpacklo_epi64(ab, cd), _mm256_unpackhi_epi64(ab, cd));
}

// As AcrossSse2, with output samples k and k + 4 of each step of 8 in the two halves.
template <int kGroups>
__attribute__((target("avx2"))) int AcrossAvx2(const uint8_t* in, const int* first,
                                               const int16_t* w, int padded, int end,
                                               uint8_t* out) {
  const int groups = kGroups ? kGroups : padded / 8;
  int i = 0;
  for (; i + 8 <= end; i += 8) {
    __m256i s[4];
    for (int k = 0; k < 4; ++k) {
      const uint8_t* a = in + first[i + k];
      const uint8_t* b = in + first[i + k + 4];
      const int16_t* wa = w + static_cast<size_t>(i + k) * padded;
      const int16_t* wb = wa + static_cast<size_t>(4) * padded;
      __m256i acc = _mm256_setzero_si256();
      for (int g = 0; g < groups; ++g) {
        const __m256i samples =
            _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(Load8(a + 8 * g), Load8(b + 8 * g)));
        const __m256i weights =
            Halves(_mm_loadu_si128(reinterpret_cast<const __m128i*>(wa + 8 * g)),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(wb + 8 * g)));
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(samples, weights));
      }
      s[k] = acc;
    }
    const __m256i totals = Totals256(s[0], s[1], s[2], s[3]);
    const __m128i bytes =
        Pack8(_mm256_castsi256_si128(totals), _mm256_extracti128_si256(totals, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), bytes);
  }
  return i;
}

__attribute__((target("avx2"))) inline __m256i WindowSums(__m256i bytes, const __m256i* mask,
                                                          const __m256i* weights) {
  return _mm256_madd_epi16(_mm256_shuffle_epi8(bytes, _mm256_loadu_si256(mask)),
                           _mm256_loadu_si256(weights));
}

// As AcrossAvx2 for at most 8 taps, when each 4 output samples' taps lie within the 16 bytes
// from the first one's: one load gives the taps of 4 samples, and a shuffle each puts a sample's
// taps in 16-bit lanes, zero beyond its count, for its multiply. Output samples k and k + 4 of
// each 8 go in the two halves, as in AcrossAvx2.
__attribute__((target("avx2"))) int WindowsAvx2(const uint8_t* in, const int* first,
                                                const uint8_t* masks, const int16_t* weights,
                                                int end, uint8_t* out) {
  int i = 0;
  for (; i + 8 <= end; i += 8) {
    const __m256i bytes = Halves(Load16(in + first[i]), Load16(in + first[i + 4]));
    const auto* m = reinterpret_cast<const __m256i*>(masks + static_cast<size_t>(i) * 16);
    const auto* w = reinterpret_cast<const __m256i*>(weights + static_cast<size_t>(i) * 8);
    const __m256i totals =
        Totals256(WindowSums(bytes, m, w), WindowSums(bytes, m + 1, w + 1),
                  WindowSums(bytes, m + 2, w + 2), WindowSums(bytes, m + 3, w + 3));
    const __m128i packed =
        Pack8(_mm256_castsi256_si128(totals), _mm256_extracti128_si256(totals, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), packed);
  }
  return i;
}

// As MixSse2, 32 bytes at a time from 0; returns the bytes done.
__attribute__((target("avx2"))) int MixAvx2(const uint8_t* const* rows, const int32_t* weights,
                                            int count, int bytes, uint8_t* out) {
  const __m256i zero = _mm256_setzero_si256();
  int x = 0;
  for (; x + 32 <= bytes; x += 32) {
    __m256i acc[4] = {zero, zero, zero, zero};
    for (int t = 0; t < count; t += 2) {
      const bool both = t + 1 < count;
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[t] + x));
      const __m256i b =
          both ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[t + 1] + x)) : zero;
      const __m256i pair = _mm256_set1_epi32(
          static_cast<int32_t>((static_cast<uint32_t>(both ? weights[t + 1] : 0) << 16) |
                               (static_cast<uint32_t>(weights[t]) & 0xFFFF)));
      const __m256i lo = _mm256_unpacklo_epi8(a, b);
      const __m256i hi = _mm256_unpackhi_epi8(a, b);
      acc[0] = _mm256_add_epi32(acc[0], _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), pair));
      acc[1] = _mm256_add_epi32(acc[1], _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), pair));
      acc[2] = _mm256_add_epi32(acc[2], _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), pair));
      acc[3] = _mm256_add_epi32(acc[3], _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), pair));
    }
    const __m256i lo = _mm256_packs_epi32(Rounded256(acc[0]), Rounded256(acc[1]));
    const __m256i hi = _mm256_packs_epi32(Rounded256(acc[2]), Rounded256(acc[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_packus_epi16(lo, hi));
  }
  return x;
}

// As PixelsSse2, with the two pixels of a step in the two halves.
template <int kBytes>
__attribute__((target("avx2"))) int PixelsAvx2(const uint8_t* in, const int* first,
                                               const int32_t* w2, int pairs, int end,
                                               uint8_t* out) {
  const __m256i zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 2 <= end; i += 2) {
    const uint8_t* s0 = in + first[i] * kBytes;
    const uint8_t* s1 = in + first[i + 1] * kBytes;
    const int32_t* w0 = w2 + static_cast<size_t>(i) * pairs;
    const int32_t* w1 = w0 + pairs;
    __m256i acc = zero;
    for (int t = 0; t < pairs; ++t, s0 += 2 * kBytes, s1 += 2 * kBytes) {
      const __m256i two = Halves(Load8(s0), Load8(s1));
      const __m256i mixed = _mm256_unpacklo_epi8(two, _mm256_srli_si256(two, kBytes));
      const __m256i weights = Halves(_mm_set1_epi32(w0[t]), _mm_set1_epi32(w1[t]));
      acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_unpacklo_epi8(mixed, zero), weights));
    }
    StorePixelPair<kBytes>(Pack8(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1)),
                           out + kBytes * i);
  }
  return i;
}

// Output pixels [0, end) of packed RGB resized with at most 4 taps (the weights of missing
// taps 0), 8 at a time: a pixel's 4 taps are one 16-byte load, shuffled into each component's
// tap pairs, so that two multiplies give all its sums; two pixels go side by side in the halves.
// Returns the pixels done.
template <int kBytes>
__attribute__((target("avx2"))) int FewTapsAvx2(const uint8_t* in, const int* first,
                                                const int16_t* w4, int end, uint8_t* out) {
  // Each half: B0 B1 G0 G1 R0 R1 (A0 A1), then the same of taps 2 and 3.
  const __m256i pairs =
      kBytes == 4 ? _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1,
                                     5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15)
                  : _mm256_setr_epi8(0, 3, 1, 4, 2, 5, -1, -1, 6, 9, 7, 10, 8, 11, -1, -1, 0, 3, 1,
                                     4, 2, 5, -1, -1, 6, 9, 7, 10, 8, 11, -1, -1);
  // A pixel's B G R dwords to 3 bytes, 4 pixels a half.
  const __m256i packed = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                          1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i in_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int i = 0;
  for (; i + 8 <= end; i += 8) {
    __m256i sums[4];
    for (int k = 0; k < 4; ++k) {
      const int a = i + 2 * k;
      const __m256i taps = _mm256_shuffle_epi8(
          Halves(Load16(in + first[a] * kBytes), Load16(in + first[a + 1] * kBytes)), pairs);
      const __m256i* w = reinterpret_cast<const __m256i*>(w4 + static_cast<size_t>(a) * 16);
      sums[k] = Rounded256(_mm256_add_epi32(
          _mm256_madd_epi16(_mm256_unpacklo_epi8(taps, zero), _mm256_loadu_si256(w)),
          _mm256_madd_epi16(_mm256_unpackhi_epi8(taps, zero), _mm256_loadu_si256(w + 1))));
    }
    // Dwords of pixels 0, 2, 4, 6 in the low half and 1, 3, 5, 7 in the high one, then in order.
    const __m256i bytes =
        _mm256_permutevar8x32_epi32(_mm256_packus_epi16(_mm256_packs_epi32(sums[0], sums[1]),
                                                        _mm256_packs_epi32(sums[2], sums[3])),
                                    in_order);
    if (kBytes == 4) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), bytes);
      continue;
    }
    // 12 bytes a half; each 16-byte store's last 4 are written over by the next.
    const __m256i rgb = _mm256_shuffle_epi8(bytes, packed);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i), _mm256_castsi256_si128(rgb));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * i + 12),
                     _mm256_extracti128_si256(rgb, 1));
  }
  return i;
}

#endif

}  // namespace

void PixelRowResizer::LayOutFewTaps(int source_width) {
  const int n = static_cast<int>(taps_.first.size());
  const int count = taps_.count;
  if (count > 4 || n < 8)
    return;
  w4_.assign(static_cast<size_t>(n + 1) / 2 * 2 * 16, 0);
  for (int i = 0; i < n; ++i) {
    const int32_t* w = taps_.weights.data() + static_cast<size_t>(i) * count;
    // Pixel i's words: in its pair's first 32 bytes taps 0 and 1, in the next 32 taps 2 and 3.
    int16_t* words = w4_.data() + static_cast<size_t>(i / 2) * 32 + (i % 2) * 8;
    for (int t = 0; t < count; ++t) {
      for (int c = 0; c < pixel_bytes_; ++c)
        words[(t / 2) * 16 + 2 * c + t % 2] = static_cast<int16_t>(w[t]);
    }
  }
  // Each pixel loads 16 bytes from its first tap; RGB24 stores 16 bytes for 12, so the last two
  // pixels of a row are left to the others.
  const int in_bytes = source_width * pixel_bytes_;
  const int out_end = pixel_bytes_ == 4 ? n : n - 2;
  while (few_end_ < out_end && taps_.first[few_end_] * pixel_bytes_ + 16 <= in_bytes)
    ++few_end_;
}

PixelRowResizer::PixelRowResizer(AxisTaps taps, int source_width, int pixel_bytes)
    : taps_(std::move(taps)), pixel_bytes_(pixel_bytes) {
  const int n = static_cast<int>(taps_.first.size());
  const int count = taps_.count;
  if (!FitsInt16(taps_.weights.data(), taps_.weights.size()))
    return;
  pairs_ = (count + 1) / 2;
  w2_.assign(static_cast<size_t>(n) * pairs_, 0);
  for (int i = 0; i < n; ++i) {
    const int32_t* w = taps_.weights.data() + static_cast<size_t>(i) * count;
    for (int t = 0; t < count; ++t) {
      const uint32_t half = static_cast<uint16_t>(w[t]);
      w2_[static_cast<size_t>(i) * pairs_ + t / 2] |= static_cast<int32_t>(half << (16 * (t % 2)));
    }
  }
  // Each pair loads 8 bytes; RGB24 stores 4 bytes a pixel, so its last pixel is left out.
  const int in_bytes = source_width * pixel_bytes;
  const int out_end = pixel_bytes == 4 ? n : n - 1;
  while (fast_end_ < out_end &&
         (taps_.first[fast_end_] + 2 * (pairs_ - 1)) * pixel_bytes + 8 <= in_bytes) {
    ++fast_end_;
  }
  LayOutFewTaps(source_width);
}

void PixelRowResizer::Resize(const uint8_t* in, uint8_t* out) const {
  int i = 0;
#if defined(__SSE2__)
  const int* first = taps_.first.data();
  if (few_end_ > 0 && UseAvx2()) {
    i = pixel_bytes_ == 4 ? FewTapsAvx2<4>(in, first, w4_.data(), few_end_, out)
                          : FewTapsAvx2<3>(in, first, w4_.data(), few_end_, out);
  } else if (pairs_ > 0 && UseAvx2()) {
    i = pixel_bytes_ == 4 ? PixelsAvx2<4>(in, first, w2_.data(), pairs_, fast_end_, out)
                          : PixelsAvx2<3>(in, first, w2_.data(), pairs_, fast_end_, out);
  } else if (pairs_ > 0 && UseSse2()) {
    i = pixel_bytes_ == 4 ? PixelsSse2<4>(in, first, w2_.data(), pairs_, fast_end_, out)
                          : PixelsSse2<3>(in, first, w2_.data(), pairs_, fast_end_, out);
  }
#endif
  const int count = taps_.count;
  const int n = static_cast<int>(taps_.first.size());
  for (; i < n; ++i) {
    const int32_t* w = taps_.weights.data() + static_cast<size_t>(i) * count;
    const uint8_t* s = in + taps_.first[i] * pixel_bytes_;
    for (int c = 0; c < pixel_bytes_; ++c) {
      int32_t acc = 0;
      for (int t = 0; t < count; ++t)
        acc += w[t] * s[t * pixel_bytes_ + c];
      out[i * pixel_bytes_ + c] = Clamp8(acc);
    }
  }
}

RowResizer::RowResizer(AxisTaps taps, int source_width) : taps_(std::move(taps)) {
  const int n = width();
  const int count = taps_.count;
  if (!FitsInt16(taps_.weights.data(), taps_.weights.size()))
    return;
  padded_ = count <= 4 ? 4 : (count + 7) / 8 * 8;
  w16_.assign(static_cast<size_t>(n) * padded_, 0);
  for (int i = 0; i < n; ++i) {
    std::copy_n(taps_.weights.begin() + static_cast<size_t>(i) * count, count,
                w16_.begin() + static_cast<size_t>(i) * padded_);
  }
  while (fast_end_ < n && taps_.first[fast_end_] + padded_ <= source_width)
    ++fast_end_;
  LayOutWindows(source_width);
}

void RowResizer::LayOutWindows(int source_width) {
  const int n = width();
  const int count = taps_.count;
  if (padded_ != 8)
    return;
  // The groups of 8 from the start whose loads stay in the row and whose taps fit them.
  auto fits = [&](int i) {
    const int start = taps_.first[i];
    if (start + 16 > source_width)
      return false;
    for (int k = 1; k < 4; ++k) {
      if (taps_.first[i + k] - start + count > 16)
        return false;
    }
    return true;
  };
  while (windows_end_ + 8 <= n && fits(windows_end_) && fits(windows_end_ + 4))
    windows_end_ += 8;
  window_masks_.assign(static_cast<size_t>(windows_end_) * 16, 0);
  window_weights_.assign(static_cast<size_t>(windows_end_) * 8, 0);
  for (int i = 0; i < windows_end_; ++i) {
    // Output sample i's place: its group of 8, the pair of its place in its half, the half.
    const int group = i / 8;
    const int k = i % 4;
    const int half = (i % 8) / 4;
    const size_t at = static_cast<size_t>(group) * 128 + k * 32 + half * 16;
    const int offset = taps_.first[i] - taps_.first[group * 8 + half * 4];
    for (int t = 0; t < 8; ++t) {
      // Low byte the sample, high byte zeroed (the mask's top bit); taps beyond the count 0.
      window_masks_[at + 2 * t] = t < count ? static_cast<uint8_t>(offset + t) : 0x80;
      window_masks_[at + 2 * t + 1] = 0x80;
      window_weights_[at / 2 + t] = w16_[static_cast<size_t>(i) * padded_ + t];
    }
  }
}

void RowResizer::Resize(const uint8_t* in, uint8_t* out) const {
  int i = 0;
#if defined(__SSE2__)
  if (UseSse2() && padded_ == 4) {
    i = AcrossShortSse2(in, taps_.first.data(), w16_.data(), fast_end_, out);
  } else if (UseAvx2() && padded_ > 0) {
    const int* first = taps_.first.data();
    if (windows_end_ > 0) {
      i = WindowsAvx2(in, first, window_masks_.data(), window_weights_.data(), windows_end_, out);
    }
    // The rest from sample i on, with the taps and weights from there.
    const int16_t* w = w16_.data() + static_cast<size_t>(i) * padded_;
    const int end = std::max(fast_end_ - i, 0);
    i += padded_ == 8 ? AcrossAvx2<1>(in, first + i, w, padded_, end, out + i)
                      : AcrossAvx2<0>(in, first + i, w, padded_, end, out + i);
  } else if (UseSse2() && padded_ > 0) {
    i = padded_ == 8 ? AcrossSse2<1>(in, taps_.first.data(), w16_.data(), padded_, fast_end_, out)
                     : AcrossSse2<0>(in, taps_.first.data(), w16_.data(), padded_, fast_end_, out);
  }
#endif
  const int count = taps_.count;
  for (; i < width(); ++i) {
    const int32_t* w = taps_.weights.data() + static_cast<size_t>(i) * count;
    const uint8_t* s = in + taps_.first[i];
    int32_t acc = 0;
    for (int t = 0; t < count; ++t)
      acc += w[t] * s[t];
    out[i] = Clamp8(acc);
  }
}

void MixRows(const uint8_t* const* rows, const int32_t* weights, int count, int bytes,
             uint8_t* out) {
  int x = 0;
#if defined(__SSE2__)
  if (FitsInt16(weights, count)) {
    if (UseAvx2())
      x = MixAvx2(rows, weights, count, bytes, out);
    if (UseSse2())
      x = MixSse2(rows, weights, count, bytes, out, x);
  }
#endif
  for (; x < bytes; ++x) {
    int32_t acc = 0;
    for (int t = 0; t < count; ++t)
      acc += weights[t] * rows[t][x];
    out[x] = Clamp8(acc);
  }
}

}  // namespace avs
