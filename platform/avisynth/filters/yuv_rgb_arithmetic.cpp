#include "platform/avisynth/filters/yuv_rgb_arithmetic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace avs {

namespace {

// The scalar form of the rounding high multiply (pmulhrsw).
int32_t RoundingHigh(int32_t a, int32_t b) {
  return (a * b + (1 << 14)) >> 15;
}

bool Fits16(int64_t v) {
  return v >= INT16_MIN && v <= INT16_MAX;
}

// Whether `term` gives every entry of `table`, with q in 16 bits.
bool Reproduces(const YuvRgbArithmetic::Term& term, const int32_t* table) {
  for (int i = 0; i < 256; ++i) {
    const int32_t x = i - term.zero;
    const int64_t q = int64_t{term.low} * x + RoundingHigh(x, term.fraction);
    if (!Fits16(q) || int64_t{128} * term.high * x + q + term.constant != table[i])
      return false;
  }
  return true;
}

int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t CeilDiv(int64_t a, int64_t b) {
  return -FloorDiv(-a, b);
}

// A fraction F with round_up(x * F / 2^15) = table[i] - whole * x - constant for every i (x = i -
// zero), when there is one: each i bounds F on one side or both, and any F in what is left does.
std::optional<int64_t> FractionFor(const int32_t* table, int32_t constant, int64_t whole,
                                   int zero) {
  int64_t lowest = INT64_MIN / 4;
  int64_t highest = INT64_MAX / 4;
  for (int i = 0; i < 256; ++i) {
    const int64_t x = i - zero;
    const int64_t rest = table[i] - whole * x - constant;
    // 2^15 rest <= x F + 2^14 <= 2^15 (rest + 1) - 1
    const int64_t below = rest * 32768 - 16384;
    const int64_t above = (rest + 1) * 32768 - 16384 - 1;
    if (x == 0) {
      if (rest != 0)
        return std::nullopt;
    } else if (x > 0) {
      lowest = std::max(lowest, CeilDiv(below, x));
      highest = std::min(highest, FloorDiv(above, x));
    } else {
      lowest = std::max(lowest, CeilDiv(above, x));
      highest = std::min(highest, FloorDiv(below, x));
    }
  }
  if (lowest > highest)
    return std::nullopt;
  return std::clamp(int64_t{0}, lowest, highest);
}

}  // namespace

std::optional<YuvRgbArithmetic::Term> YuvRgbArithmetic::FitTerm(const int32_t* table, int zero) {
  Term term;
  term.zero = zero;
  term.constant = table[zero];
  const int64_t slope = std::llround((static_cast<double>(table[255]) - table[0]) / 255);
  // The slope read off the ends is within a step of the table's.
  for (const int64_t whole : {slope, slope - 1, slope + 1}) {
    const int64_t high = FloorDiv(whole, 128);
    std::optional<int64_t> fraction = FractionFor(table, term.constant, whole, zero);
    if (!Fits16(high) || !fraction || !Fits16(*fraction))
      continue;
    term.high = static_cast<int16_t>(high);
    term.low = static_cast<int16_t>(whole - 128 * high);
    term.fraction = static_cast<int16_t>(*fraction);
    if (Reproduces(term, table))
      return term;
  }
  return std::nullopt;
}

std::optional<YuvRgbArithmetic> YuvRgbArithmetic::Fit(const YuvToRgbTables& tables) {
  YuvRgbArithmetic a;
  const int32_t* const all[kTerms] = {tables.luma, tables.b_of_u, tables.g_of_u, tables.g_of_v,
                                      tables.r_of_v};
  for (int t = 0; t < kTerms; ++t) {
    std::optional<Term> term = FitTerm(all[t], t == kLuma ? tables.luma_zero : 128);
    // The rows add the luma's constant alone.
    if (!term || (t != kLuma && term->constant != 0))
      return std::nullopt;
    a.terms_[t] = *term;
  }
  return a;
}

#if defined(__SSE2__)

namespace {

// One term's sums of 16 pixels as 32-bit lanes: pixels 0-3 and 8-11 in `lo`, 4-7 and 12-15 in
// `hi` (the order of the 16-bit unpacks within each half).
struct Sums {
  __m256i lo;
  __m256i hi;
};

// A term's factors in every lane, made once a row.
struct TermVectors {
  __m256i low;
  __m256i fraction;
  __m256i weights;  // (high, 1) in each pair of 16-bit lanes
};

__attribute__((target("avx2"))) inline TermVectors VectorsOf(const YuvRgbArithmetic::Term& t) {
  return {
      _mm256_set1_epi16(t.low), _mm256_set1_epi16(t.fraction),
      _mm256_set1_epi32(static_cast<int32_t>((uint32_t{1} << 16) | static_cast<uint16_t>(t.high)))};
}

// With x = samples - zero: q = low * x + round_up(x * fraction / 2^15), then 128 * x * high + q.
__attribute__((target("avx2"))) inline Sums TermSums(__m256i x, const TermVectors& t) {
  const __m256i q =
      _mm256_add_epi16(_mm256_mullo_epi16(x, t.low), _mm256_mulhrs_epi16(x, t.fraction));
  const __m256i h = _mm256_slli_epi16(x, 7);
  return {_mm256_madd_epi16(_mm256_unpacklo_epi16(h, q), t.weights),
          _mm256_madd_epi16(_mm256_unpackhi_epi16(h, q), t.weights)};
}

__attribute__((target("avx2"))) inline __m256i Samples(const uint8_t* p, int zero) {
  return _mm256_sub_epi16(
      _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
      _mm256_set1_epi16(static_cast<int16_t>(zero)));
}

// A half's B, G, R sums (each 4 pixels of a 128-bit half) to bytes: their high 16 bits, clamped
// by the saturating pack. In each half B0 R0 B1 R1 B2 R2 B3 R3 255 G0 255 G1 255 G2 255 G3.
__attribute__((target("avx2"))) inline __m256i Planes(__m256i b, __m256i g, __m256i r) {
  const __m256i alpha = _mm256_set1_epi32(255);
  return _mm256_packus_epi16(_mm256_blend_epi16(_mm256_srli_epi32(b, 16), r, 0xAA),
                             _mm256_blend_epi16(alpha, g, 0xAA));
}

template <int kBytes>
__attribute__((target("avx2"))) int Rows(const YuvRgbArithmetic::Term (&terms)[5],
                                         const uint8_t* py, const uint8_t* pu, const uint8_t* pv,
                                         int w, uint8_t* row) {
  // Each half's planes to B G R A pixels, or to B G R in its first 12 bytes.
  const __m256i order =
      kBytes == 4 ? _mm256_setr_epi8(0, 9, 1, 8, 2, 11, 3, 10, 4, 13, 5, 12, 6, 15, 7, 14, 0, 9, 1,
                                     8, 2, 11, 3, 10, 4, 13, 5, 12, 6, 15, 7, 14)
                  : _mm256_setr_epi8(0, 9, 1, 2, 11, 3, 4, 13, 5, 6, 15, 7, -1, -1, -1, -1, 0, 9, 1,
                                     2, 11, 3, 4, 13, 5, 6, 15, 7, -1, -1, -1, -1);
  const __m256i luma_constant = _mm256_set1_epi32(terms[0].constant);
  const TermVectors factors[5] = {VectorsOf(terms[0]), VectorsOf(terms[1]), VectorsOf(terms[2]),
                                  VectorsOf(terms[3]), VectorsOf(terms[4])};
  // B G R stores 16 bytes for 12: the last group of a row leaves 4 bytes of the row after it.
  const int end = kBytes == 4 ? w : w - 2;
  int x = 0;
  for (; x + 16 <= end; x += 16) {
    const __m256i y = Samples(py + x, terms[0].zero);
    const __m256i u = Samples(pu + x, 128);
    const __m256i v = Samples(pv + x, 128);
    const Sums e = TermSums(y, factors[0]);
    const Sums bu = TermSums(u, factors[1]);
    const Sums gu = TermSums(u, factors[2]);
    const Sums gv = TermSums(v, factors[3]);
    const Sums rv = TermSums(v, factors[4]);
    const __m256i e_lo = _mm256_add_epi32(e.lo, luma_constant);
    const __m256i e_hi = _mm256_add_epi32(e.hi, luma_constant);
    const __m256i lo =
        _mm256_shuffle_epi8(Planes(_mm256_add_epi32(e_lo, bu.lo),
                                   _mm256_add_epi32(_mm256_add_epi32(e_lo, gu.lo), gv.lo),
                                   _mm256_add_epi32(e_lo, rv.lo)),
                            order);
    const __m256i hi =
        _mm256_shuffle_epi8(Planes(_mm256_add_epi32(e_hi, bu.hi),
                                   _mm256_add_epi32(_mm256_add_epi32(e_hi, gu.hi), gv.hi),
                                   _mm256_add_epi32(e_hi, rv.hi)),
                            order);
    // lo holds pixels 0-3 and 8-11, hi 4-7 and 12-15.
    uint8_t* out = row + kBytes * x;
    if (kBytes == 4) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(lo, hi, 0x20));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                          _mm256_permute2x128_si256(lo, hi, 0x31));
      continue;
    }
    // In order, so that each store's last 4 bytes are written over by the next.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(lo));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_castsi256_si128(hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 24), _mm256_extracti128_si256(lo, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 36), _mm256_extracti128_si256(hi, 1));
  }
  return x;
}

}  // namespace

int YuvRgbArithmetic::BgraRow(const uint8_t* py, const uint8_t* pu, const uint8_t* pv, int w,
                              uint8_t* row) const {
  return Rows<4>(terms_, py, pu, pv, w, row);
}

int YuvRgbArithmetic::BgrRow(const uint8_t* py, const uint8_t* pu, const uint8_t* pv, int w,
                             uint8_t* row) const {
  return Rows<3>(terms_, py, pu, pv, w, row);
}

#else

int YuvRgbArithmetic::BgraRow(const uint8_t*, const uint8_t*, const uint8_t*, int, uint8_t*) const {
  return 0;
}

int YuvRgbArithmetic::BgrRow(const uint8_t*, const uint8_t*, const uint8_t*, int, uint8_t*) const {
  return 0;
}

#endif

}  // namespace avs
