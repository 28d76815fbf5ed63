/*
 * Builds predicted luma and chroma blocks by interpolating a reference plane at the fractional
 * part of a motion vector. The luma entry points split the vector into a whole-pixel position and
 * a two-bit phase per direction; phase and block size then pick a Bicubic instance from a constant
 * table, or a case of Bilinear. Bicubic runs AVX2, SSE2 or plain loops depending on build and CPU,
 * and chroma has the same three forms. All forms must give identical integers, so a change to
 * taps, shifts or rounding has to be made in each of them. The filters read beyond the block
 * without checks, which makes a readable border around every reference plane a precondition.
 */
#include "codecs/vc1/motion_comp.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include "codecs/vc1/cpu_features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantrel::vc1 {

namespace {

// Taps on samples -1, 0, 1, 2 for the quarter, half and three-quarter positions.
constexpr int kTaps[4][4] = {{0, 1, 0, 0}, {-4, 53, 18, -3}, {-1, 9, 9, -1}, {-3, 18, 53, -4}};

// Applies the four taps around s[0] along one direction: step is 1 for a row and the stride for a
// column. T is uint8_t for source samples and int16_t for the intermediate rows of the two-pass
// filter. The result is not normalised; the taps add up to 64 at the quarter positions and 16 at
// the half.
template <int Mode, typename T>
inline int Taps(const T* s, ptrdiff_t step) {
  return kTaps[Mode][0] * s[-step] + kTaps[Mode][1] * s[0] + kTaps[Mode][2] * s[step] +
         kTaps[Mode][3] * s[2 * step];
}

// Needed because the outer taps are negative and can overshoot: samples 0, 255, 255, 0 at the half
// position give 4590, and (4590 + 8) >> 4 is 287, stored as 255. With 255, 0, 0, 255 the sum is
// -510 and the result is 0.
inline uint8_t Clip(int v) {
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// One direction only: the quarter positions normalise by 64, the half position by 16; the
// vertical direction rounds the other way from the horizontal one.
template <int Mode>
inline int SingleRound(int sum, int r) {
  // r is 0 or 1 and matters only for exact ties: at the half position a sum of 1608 is 100.5,
  // which becomes 101 with r = 0 and 100 with r = 1.
  return Mode == 2 ? (sum + 8 - r) >> 4 : (sum + 32 - r) >> 6;
}

#if defined(__SSE2__)
// Both fractions at once, eight samples at a time, with the same integers as the plain loops:
// the vertical sums of 8-bit samples fit 16 bits, the horizontal ones are summed in 32.
template <int H, int V, int width, int height, int shift>
void Bicubic2d(const uint8_t* src, ptrdiff_t stride, int rnd, int r, uint8_t* out, int outStride) {
  // The horizontal taps reach one sample left and two right of each output, so the vertical pass
  // has to produce three extra columns.
  constexpr int kWidth = width + 3;
  // Column i of tmp holds source column i - 1, so output i is filtered from tmp columns i to i +
  // 3.
  int16_t tmp[height][kWidth];
  const __m128i zero = _mm_setzero_si128();
  const __m128i vr = _mm_set1_epi16(static_cast<int16_t>(r));
  const __m128i v0 = _mm_set1_epi16(kTaps[V][0]), v1 = _mm_set1_epi16(kTaps[V][1]);
  const __m128i v2 = _mm_set1_epi16(kTaps[V][2]), v3 = _mm_set1_epi16(kTaps[V][3]);
  // Chunks of 8 columns; the last one overlaps the one before so that nothing past the
  // block's last column is read. Down a chunk the four rows under the taps slide by one.
  for (int c = 0; c < kWidth; c += 8) {
    // For a 16-wide block kWidth is 19 and the chunks start at 0, 8 and 11. Columns 11 to 15 are
    // computed twice with the same result, so the overlap is harmless.
    const int i = c + 8 <= kWidth ? c : kWidth - 8;
    const uint8_t* s = src - 1 + i;
    auto row = [&](ptrdiff_t k) {
      // Loads exactly eight bytes and widens them to 16 bits, so a chunk touches no sample outside
      // its own columns.
      return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + k * stride)),
                               zero);
    };
    __m128i above = row(-1), at = row(0), below = row(1);
    for (int j = 0; j < height; ++j) {
      // Only the row two below is new for each output row; the last one read is row height + 1 of
      // the source.
      const __m128i next = row(j + 2);
      __m128i sum = _mm_add_epi16(_mm_mullo_epi16(above, v0), _mm_mullo_epi16(at, v1));
      sum = _mm_add_epi16(sum, _mm_mullo_epi16(below, v2));
      sum = _mm_add_epi16(sum, _mm_mullo_epi16(next, v3));
      // The shift must be arithmetic, as the sums can be negative. They lie between -7 * 255 =
      // -1785 and 71 * 255 = 18105, so adding vr cannot overflow either.
      sum = _mm_srai_epi16(_mm_add_epi16(sum, vr), shift);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(&tmp[j][i]), sum);
      above = at;
      at = below;
      below = next;
    }
  }
  // _mm_set_epi16 lists the highest lane first, so tap 0 lands in the even lanes and tap 1 in the
  // odd ones. That matches the interleaving of a and b below, and each multiply-add yields a *
  // tap0 + b * tap1 in 32 bits.
  const __m128i h01 = _mm_set_epi16(kTaps[H][1], kTaps[H][0], kTaps[H][1], kTaps[H][0], kTaps[H][1],
                                    kTaps[H][0], kTaps[H][1], kTaps[H][0]);
  const __m128i h23 = _mm_set_epi16(kTaps[H][3], kTaps[H][2], kTaps[H][3], kTaps[H][2], kTaps[H][3],
                                    kTaps[H][2], kTaps[H][3], kTaps[H][2]);
  // rnd lowers the horizontal rounding while it raises r in the vertical pass; the two offsets
  // have to move in opposite directions.
  const __m128i round = _mm_set1_epi32(64 - rnd);
  for (int j = 0; j < height; ++j) {
    for (int chunk = 0; chunk < width; chunk += 8) {
      // The windows of width 17 and 9 also end in an overlapping chunk: 17 gives starts 0, 8 and
      // 9. Nothing is written past the block's last column, so neighbouring data in the output
      // stays intact.
      const int i = chunk + 8 <= width ? chunk : width - 8;
      auto at = [&](int k) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&tmp[j][i + k]));
      };
      // The four loads are the same eight outputs seen by taps -1, 0, 1 and 2. With i at most
      // width - 8, the last load ends exactly at the final column of tmp.
      const __m128i a = at(0), b = at(1), c = at(2), d = at(3);
      const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), h01),
                                       _mm_madd_epi16(_mm_unpacklo_epi16(c, d), h23));
      const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), h01),
                                       _mm_madd_epi16(_mm_unpackhi_epi16(c, d), h23));
      // 32 bits are needed up to here: an intermediate value can reach about 2295, and times 18
      // that is beyond int16_t. After the shift by 7 the values fit again, and the unsigned pack
      // below does the work of Clip.
      const __m128i packed = _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, round), 7),
                                             _mm_srai_epi32(_mm_add_epi32(hi, round), 7));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j * outStride + i),
                       _mm_packus_epi16(packed, packed));
    }
  }
}

// One fraction only, along `step` (1 or the stride): the sums of 8-bit samples fit 16 bits.
template <int Mode, int width, int height>
void Bicubic1d(const uint8_t* src, ptrdiff_t stride, ptrdiff_t step, int bias, uint8_t* out,
               int outStride) {
  // The shift matches the tap sum: 16 at the half position, 64 at the quarter ones.
  constexpr int shift = Mode == 2 ? 4 : 6;
  const __m128i zero = _mm_setzero_si128();
  // The caller has already folded the direction's rounding into bias, so this code is the same for
  // rows and columns.
  const __m128i vb = _mm_set1_epi16(static_cast<int16_t>(bias));
  const __m128i t0 = _mm_set1_epi16(kTaps[Mode][0]), t1 = _mm_set1_epi16(kTaps[Mode][1]);
  const __m128i t2 = _mm_set1_epi16(kTaps[Mode][2]), t3 = _mm_set1_epi16(kTaps[Mode][3]);
  for (int j = 0; j < height; ++j) {
    for (int chunk = 0; chunk < width; chunk += 8) {
      const int i = chunk + 8 <= width ? chunk : width - 8;
      const uint8_t* s = src + j * stride + i;
      // k counts samples along the filter direction. Every load still takes eight neighbouring
      // columns, so a vertical filter handles eight columns at once.
      auto tap = [&](ptrdiff_t k) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + k * step)),
                                 zero);
      };
      __m128i sum = _mm_add_epi16(_mm_mullo_epi16(tap(-1), t0), _mm_mullo_epi16(tap(0), t1));
      sum = _mm_add_epi16(sum, _mm_mullo_epi16(tap(1), t2));
      sum = _mm_add_epi16(sum, _mm_mullo_epi16(tap(2), t3));
      // Negative sums must stay negative through the shift so that the unsigned pack turns them
      // into 0.
      sum = _mm_srai_epi16(_mm_add_epi16(sum, vb), shift);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j * outStride + i),
                       _mm_packus_epi16(sum, sum));
    }
  }
}
#endif

#if defined(__x86_64__)
// Bicubic2d sixteen samples at a time, for blocks at least sixteen wide: the same integers.
// The unpacks, multiply-adds and packs work within each half of a register, so the outputs
// come back in order but for the bytes of the two halves, which one permute joins.
template <int H, int V, int width, int height, int shift>
__attribute__((target("avx2"))) void Bicubic2dAvx2(const uint8_t* src, ptrdiff_t stride, int rnd,
                                                   int r, uint8_t* out, int outStride) {
  // A narrower block would make the start of the last chunk, width - 16, negative.
  static_assert(width >= 16);
  constexpr int kWidth = width + 3;
  int16_t tmp[height][kWidth];
  const __m256i vr = _mm256_set1_epi16(static_cast<int16_t>(r));
  const __m256i v0 = _mm256_set1_epi16(kTaps[V][0]), v1 = _mm256_set1_epi16(kTaps[V][1]);
  const __m256i v2 = _mm256_set1_epi16(kTaps[V][2]), v3 = _mm256_set1_epi16(kTaps[V][3]);
  for (int c = 0; c < kWidth; c += 16) {
    // With kWidth 19 the chunks start at 0 and 3, with 20 at 0 and 4.
    const int i = c + 16 <= kWidth ? c : kWidth - 16;
    // Unlike in Bicubic2d, s starts one row above the block, so the row under the last tap of
    // output row j is j + 3 here.
    const uint8_t* s = src - 1 + i - stride;
    // Lambdas would not take the function's target: the rows are loaded in place.
    __m256i above = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
    __m256i at =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + stride)));
    __m256i below =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * stride)));
    for (int j = 0; j < height; ++j) {
      const __m256i next = _mm256_cvtepu8_epi16(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + (j + 3) * stride)));
      __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(above, v0), _mm256_mullo_epi16(at, v1));
      sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(below, v2));
      sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(next, v3));
      sum = _mm256_srai_epi16(_mm256_add_epi16(sum, vr), shift);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(&tmp[j][i]), sum);
      above = at;
      at = below;
      below = next;
    }
  }
  // Packs two taps into one 32-bit lane, the first in the low half as the unpacks place the
  // samples. The casts through uint16_t keep a negative low tap from spreading into the high half:
  // -4 and 53 give 0x0035FFFC.
  constexpr auto kPair = [](int lo, int hi) {
    return static_cast<int>((static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16) |
                            static_cast<uint16_t>(lo));
  };
  const __m256i h01 = _mm256_set1_epi32(kPair(kTaps[H][0], kTaps[H][1]));
  const __m256i h23 = _mm256_set1_epi32(kPair(kTaps[H][2], kTaps[H][3]));
  const __m256i round = _mm256_set1_epi32(64 - rnd);
  for (int j = 0; j < height; ++j) {
    for (int chunk = 0; chunk < width; chunk += 16) {
      const int i = chunk + 16 <= width ? chunk : width - 16;
      const int16_t* t = &tmp[j][i];
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + 1));
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + 2));
      const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t + 3));
      // lo covers outputs 0 to 3 and 8 to 11, hi covers 4 to 7 and 12 to 15; the pack of both
      // restores the order inside each half.
      const __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), h01),
                                          _mm256_madd_epi16(_mm256_unpacklo_epi16(c, d), h23));
      const __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), h01),
                                          _mm256_madd_epi16(_mm256_unpackhi_epi16(c, d), h23));
      const __m256i packed = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, round), 7),
                                                _mm256_srai_epi32(_mm256_add_epi32(hi, round), 7));
      // After the pack each half holds its eight bytes twice. Selector 0x08 puts 64-bit lanes 0
      // and 2 next to each other, giving bytes 0 to 15 in order.
      const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(packed, packed), 0x08);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j * outStride + i),
                       _mm256_castsi256_si128(bytes));
    }
  }
}

// Bicubic1d sixteen samples at a time, for blocks at least sixteen wide: the same integers.
template <int Mode, int width, int height>
__attribute__((target("avx2"))) void Bicubic1dAvx2(const uint8_t* src, ptrdiff_t stride,
                                                   ptrdiff_t step, int bias, uint8_t* out,
                                                   int outStride) {
  // The last chunk starts at width - 16, which must not be negative.
  static_assert(width >= 16);
  constexpr int shift = Mode == 2 ? 4 : 6;
  const __m256i vb = _mm256_set1_epi16(static_cast<int16_t>(bias));
  const __m256i t0 = _mm256_set1_epi16(kTaps[Mode][0]), t1 = _mm256_set1_epi16(kTaps[Mode][1]);
  const __m256i t2 = _mm256_set1_epi16(kTaps[Mode][2]), t3 = _mm256_set1_epi16(kTaps[Mode][3]);
  for (int j = 0; j < height; ++j) {
    for (int chunk = 0; chunk < width; chunk += 16) {
      const int i = chunk + 16 <= width ? chunk : width - 16;
      const uint8_t* s = src + j * stride + i;
      // a to d are the samples under taps -1 to 2 along step. They are loaded afresh for each row,
      // since for a horizontal filter no row can be reused by the next.
      const __m256i a =
          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s - step)));
      const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
      const __m256i c =
          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + step)));
      const __m256i d =
          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * step)));
      __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(a, t0), _mm256_mullo_epi16(b, t1));
      sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(c, t2));
      sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(d, t3));
      sum = _mm256_srai_epi16(_mm256_add_epi16(sum, vb), shift);
      const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(sum, sum), 0x08);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j * outStride + i),
                       _mm256_castsi256_si128(bytes));
    }
  }
}
#endif

// Every fraction pair and block size has its own instance, so that the taps and trip counts
// are constants of the loops.
template <int H, int V, int width, int height>
void Bicubic(const uint8_t* src, ptrdiff_t stride, int rnd, uint8_t* out, int outStride) {
  // rnd must be 0 or 1, as it enters the rounding terms as a number. The vertical pass runs first
  // and keeps extra precision for the horizontal one, so exchanging the passes would change the
  // results.
  if constexpr (H != 0 && V != 0) {
    constexpr int kShift[4] = {0, 5, 1, 5};
    // Together with the fixed final shift of 7 this removes the gain of both filters: two quarter
    // positions give 5 + 7 = 12 bits for 64 * 64, a quarter and a half 3 + 7 = 10 for 64 * 16, two
    // halves 1 + 7 = 8 for 16 * 16.
    constexpr int shift = (kShift[H] + kShift[V]) >> 1;
    // Half of the divisor, less one when rnd is 0: for a shift of 5 that is 15 or 16, for a shift
    // of 1 it is 0 or 1.
    const int r = (1 << (shift - 1)) + rnd - 1;
#if defined(__SSE2__)
#if defined(__x86_64__)
    // This has to be decided at compile time: the narrow instances would otherwise instantiate the
    // AVX2 template and fail its static_assert. HasAvx2 is the run-time half of the choice.
    if constexpr (width >= 16) {
      if (HasAvx2()) {
        Bicubic2dAvx2<H, V, width, height, shift>(src, stride, rnd, r, out, outStride);
        return;
      }
    }
#endif
    Bicubic2d<H, V, width, height, shift>(src, stride, rnd, r, out, outStride);
#else
    // The reference form of the two passes; tmp has the same layout as in Bicubic2d.
    int16_t tmp[height][width + 3];
    for (int j = 0; j < height; ++j) {
      const uint8_t* s = src + j * stride - 1;
      for (int i = 0; i < width + 3; ++i) {
        tmp[j][i] = static_cast<int16_t>((Taps<V>(s + i, stride) + r) >> shift);
      }
    }
    for (int j = 0; j < height; ++j) {
      for (int i = 0; i < width; ++i) {
        // tmp column i + 1 is source column i, the sample under tap 0.
        out[j * outStride + i] = Clip((Taps<H>(&tmp[j][i + 1], 1) + 64 - rnd) >> 7);
      }
    }
#endif
#if defined(__SSE2__)
  } else if constexpr (V != 0 || H != 0) {
    // One fraction: along the columns with the vertical rounding, or along the rows.
    constexpr int kMode = V != 0 ? V : H;
    constexpr int kRound = kMode == 2 ? 8 : 32;
    const ptrdiff_t step = V != 0 ? stride : 1;
    // Equal to the offsets of SingleRound with r = 1 - rnd for columns and r = rnd for rows. At
    // the half position with rnd = 0 that is 7 vertically and 8 horizontally; with rnd = 1 the two
    // swap.
    const int bias = V != 0 ? kRound - (1 - rnd) : kRound - rnd;
#if defined(__x86_64__)
    if constexpr (width >= 16) {
      if (HasAvx2()) {
        Bicubic1dAvx2<kMode, width, height>(src, stride, step, bias, out, outStride);
        return;
      }
    }
#endif
    Bicubic1d<kMode, width, height>(src, stride, step, bias, out, outStride);
#endif
  } else {
    // With SSE2 only the whole-pixel copy arrives here; the two filter branches inside serve
    // builds without it.
    for (int j = 0; j < height; ++j) {
      const uint8_t* s = src + j * stride;
      uint8_t* o = out + j * outStride;
      for (int i = 0; i < width; ++i) {
        if constexpr (V != 0) {
          o[i] = Clip(SingleRound<V>(Taps<V>(s + i, stride), 1 - rnd));
        } else if constexpr (H != 0) {
          o[i] = Clip(SingleRound<H>(Taps<H>(s + i, 1), rnd));
        } else {
          o[i] = s[i];
        }
      }
    }
  }
}

using BicubicFn = void (*)(const uint8_t*, ptrdiff_t, int, uint8_t*, int);

// Index: horizontal fraction, vertical fraction times 4, and 16 more for 8x8 blocks.
template <int... Index>
constexpr std::array<BicubicFn, 32> BicubicTable(std::integer_sequence<int, Index...>) {
  // Index 22, for example, is 16 + 4 * 1 + 2 and yields Bicubic<2, 1, 8, 8>. PredictLuma composes
  // its index from the same bits, so the two must change together.
  return {&Bicubic < (Index & 3), ((Index >> 2) & 3), (Index & 16) ? 8 : 16,
          (Index & 16) ? 8 : 16 > ...};
}

constexpr std::array<BicubicFn, 32> kBicubic = BicubicTable(std::make_integer_sequence<int, 32>());

// The half-pel phases with a window one pixel wider where the horizontal fraction is a half
// and one taller where the vertical one is: index horizontal half + 2 x vertical half, and 4
// more for 8x8 blocks.
constexpr std::array<BicubicFn, 8> kHalfPelWindows = {
    nullptr, &Bicubic<2, 0, 17, 16>, &Bicubic<0, 2, 16, 17>, &Bicubic<2, 2, 17, 17>,
    nullptr, &Bicubic<2, 0, 9, 8>,   &Bicubic<0, 2, 8, 9>,   &Bicubic<2, 2, 9, 9>,
};

// Averages two or four neighbours, with rnd lowering the rounding term by one: samples 10 and 11
// give 11 without it and 10 with it. An average cannot leave the range 0 to 255, so no clipping is
// needed.
void Bilinear(const uint8_t* src, ptrdiff_t stride, int size, bool halfX, bool halfY, bool rnd,
              uint8_t* out, int outStride) {
  for (int j = 0; j < size; ++j) {
    const uint8_t* s = src + j * stride;
    for (int i = 0; i < size; ++i) {
      int v;
      if (halfX && halfY) {
        v = (s[i] + s[i + 1] + s[i + stride] + s[i + stride + 1] + (rnd ? 1 : 2)) >> 2;
      } else if (halfX) {
        v = (s[i] + s[i + 1] + (rnd ? 0 : 1)) >> 1;
      } else if (halfY) {
        v = (s[i] + s[i + stride] + (rnd ? 0 : 1)) >> 1;
      } else {
        v = s[i];
      }
      out[j * outStride + i] = static_cast<uint8_t>(v);
    }
  }
}

}  // namespace

// For a 16x16 block at the clamping limits the bicubic filter reads columns -17 to width + 17 and
// the same span of rows, so the plane's border must cover that.
void PredictLuma(const Plane& ref, int x, int y, int size, int mvx, int mvy, LumaFilter filter,
                 bool rnd, uint8_t* out, int outStride) {
  // The shift rounds down and mvx & 3 is the matching non-negative remainder: -3 splits into whole
  // pixel -1 and phase 1, which is -0.75. Clamping moves only the whole part; the phase is kept.
  const int sx = std::clamp(x + (mvx >> 2), -16, ref.width());
  const int sy = std::clamp(y + (mvy >> 2), -16, ref.height());
  const uint8_t* src = ref.Row(sy) + sx;
  const ptrdiff_t stride = ref.stride();
  if (filter == LumaFilter::kBicubic) {
    kBicubic[(mvx & 3) | ((mvy & 3) << 2) | (size == 8 ? 16 : 0)](src, stride, rnd ? 1 : 0, out,
                                                                  outStride);
  } else {
    // Bilinear knows only whole and half positions. It looks at bit 1 of the vector alone, so
    // phase 1 is treated as 0 and phase 3 as 2.
    Bilinear(src, stride, size, (mvx & 2) != 0, (mvy & 2) != 0, rnd, out, outStride);
  }
}

// One call replaces up to four PredictLuma calls, whose blocks are the size x size parts of the
// window starting at offset 0 or 1 in each widened direction. The output needs room for size + 1
// columns and rows where the window grows, with outStride at least that wide.
bool PredictLumaHalfPelWindow(const Plane& ref, int x, int y, int size, int mvx, int mvy, bool rnd,
                              uint8_t* out, int outStride) {
  const bool halfX = (mvx & 3) == 2;
  const bool halfY = (mvy & 3) == 2;
  // At least one half phase is required, since the table has null entries where neither direction
  // is a half.
  if ((mvx & 1) || (mvy & 1) || !(halfX || halfY))
    return false;
  const int sx = x + (mvx >> 2);
  const int sy = y + (mvy >> 2);
  // The upper limits include the extra pixel, because the neighbouring block one pixel further
  // must also be unclamped. With width 176 and a horizontal half, sx = 175 is accepted and 176
  // refused.
  if (sx < -16 || sy < -16 || sx + halfX > ref.width() || sy + halfY > ref.height())
    return false;
  kHalfPelWindows[halfX + 2 * halfY + (size == 8 ? 4 : 0)](ref.Row(sy) + sx, ref.stride(),
                                                           rnd ? 1 : 0, out, outStride);
  return true;
}

// A chroma sample spans two luma samples, so the vector is halved while its unit stays a quarter
// pel.
int ChromaMv(int mv, bool fastUvMc) {
  // Phase 3 is rounded up and the other odd phase down: 7 becomes 4, 5 becomes 2, -1 becomes 0 and
  // -3 becomes -2.
  int uv = (mv + ((mv & 3) == 3 ? 1 : 0)) >> 1;
  // Odd results move one step towards zero, 3 to 2 and -3 to -2, which leaves only whole and half
  // chroma positions.
  if (fastUvMc)
    uv += uv < 0 ? (uv & 1) : -(uv & 1);
  return uv;
}

// Reads a 9x9 area even when a fraction is zero, so at the upper clamping limits the border has to
// supply nine columns and nine rows beyond the plane.
void PredictChroma(const Plane& ref, int x, int y, int uvmx, int uvmy, bool rnd, uint8_t* out,
                   int outStride) {
  const int sx = std::clamp(x + (uvmx >> 2), -8, ref.width());
  const int sy = std::clamp(y + (uvmy >> 2), -8, ref.height());
  // Fractions in eighths, so that the four products add up to 64. Phases 1 and 2 give fx = 2 and
  // fy = 4, hence weights 24, 8, 24 and 8.
  const int fx = (uvmx & 3) * 2;
  const int fy = (uvmy & 3) * 2;
  const int a = (8 - fx) * (8 - fy);
  const int b = fx * (8 - fy);
  const int c = (8 - fx) * fy;
  const int d = fx * fy;
  // Either bias is below 64, so whole-pixel positions copy samples unchanged under both settings,
  // and the largest sum, 64 * 255 + 32, still shifts down to 255.
  const int bias = rnd ? 28 : 32;
  const ptrdiff_t stride = ref.stride();
#if defined(__SSE2__)
  // The weights add up to 64, so every product and sum fits 16 bits.
  const __m128i zero = _mm_setzero_si128();
  const __m128i wa = _mm_set1_epi16(static_cast<int16_t>(a));
  const __m128i wb = _mm_set1_epi16(static_cast<int16_t>(b));
  const __m128i wc = _mm_set1_epi16(static_cast<int16_t>(c));
  const __m128i wd = _mm_set1_epi16(static_cast<int16_t>(d));
  const __m128i vbias = _mm_set1_epi16(static_cast<int16_t>(bias));
  auto load = [&](const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  };
  for (int j = 0; j < 8; ++j) {
    const uint8_t* s = ref.Row(sy + j) + sx;
    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(load(s), wa), _mm_mullo_epi16(load(s + 1), wb));
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(load(s + stride), wc));
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(load(s + stride + 1), wd));
    sum = _mm_srli_epi16(_mm_add_epi16(sum, vbias), 6);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j * outStride), _mm_packus_epi16(sum, sum));
  }
#else
  for (int j = 0; j < 8; ++j) {
    const uint8_t* s = ref.Row(sy + j) + sx;
    for (int i = 0; i < 8; ++i) {
      out[j * outStride + i] = static_cast<uint8_t>(
          (a * s[i] + b * s[i + 1] + c * s[i + stride] + d * s[i + stride + 1] + bias) >> 6);
    }
  }
#endif
}

namespace {

#if defined(__x86_64__)
// PredictChroma of both planes, a row of each to a register: the same 16-bit products and sums.
__attribute__((target("avx2"))) void ChromaPairAvx2(const uint8_t* u, const uint8_t* v,
                                                    ptrdiff_t stride, const int weights[4],
                                                    int bias, uint8_t* outU, uint8_t* outV,
                                                    int outStride) {
  const __m256i wa = _mm256_set1_epi16(static_cast<int16_t>(weights[0]));
  const __m256i wb = _mm256_set1_epi16(static_cast<int16_t>(weights[1]));
  const __m256i wc = _mm256_set1_epi16(static_cast<int16_t>(weights[2]));
  const __m256i wd = _mm256_set1_epi16(static_cast<int16_t>(weights[3]));
  const __m256i vbias = _mm256_set1_epi16(static_cast<int16_t>(bias));
  // Each register carries eight U samples in its low half and the V samples of the same position
  // in its high half. a to d are the sample itself, its right neighbour, the one below and the one
  // diagonally below, in the order of weights.
  for (int j = 0; j < 8; ++j) {
    const uint8_t* su = u + j * stride;
    const uint8_t* sv = v + j * stride;
    // Lambdas would not take the function's target: the rows are loaded in place.
    const __m256i a = _mm256_cvtepu8_epi16(
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(su)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sv))));
    const __m256i b = _mm256_cvtepu8_epi16(
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(su + 1)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sv + 1))));
    const __m256i c = _mm256_cvtepu8_epi16(
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(su + stride)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sv + stride))));
    const __m256i d = _mm256_cvtepu8_epi16(
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(su + stride + 1)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sv + stride + 1))));
    __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(a, wa), _mm256_mullo_epi16(b, wb));
    sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(c, wc));
    sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(d, wd));
    sum = _mm256_srli_epi16(_mm256_add_epi16(sum, vbias), 6);
    // The pack works within each half: U's eight bytes low in the first, V's in the second.
    const __m256i bytes = _mm256_packus_epi16(sum, sum);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(outU + j * outStride),
                     _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(outV + j * outStride),
                     _mm256_extracti128_si256(bytes, 1));
  }
}
#endif

}  // namespace

// Gives the same samples as two PredictChroma calls, which remain the path when AVX2 is not
// available.
void PredictChromaPair(const Picture& ref, int x, int y, int uvmx, int uvmy, bool rnd,
                       uint8_t* outU, uint8_t* outV, int outStride) {
#if defined(__x86_64__)
  if (HasAvx2()) {
    const Plane& u = ref.planes[1];
    const Plane& v = ref.planes[2];
    // Position and stride are taken from U alone and applied to V as well, so both chroma planes
    // must have the same dimensions and stride.
    const int sx = std::clamp(x + (uvmx >> 2), -8, u.width());
    const int sy = std::clamp(y + (uvmy >> 2), -8, u.height());
    const int fx = (uvmx & 3) * 2;
    const int fy = (uvmy & 3) * 2;
    // The order has to match ChromaPairAvx2: this sample, right, below, diagonal. Limits, weights
    // and bias repeat those of PredictChroma and must stay equal to them.
    const int weights[4] = {(8 - fx) * (8 - fy), fx * (8 - fy), (8 - fx) * fy, fx * fy};
    ChromaPairAvx2(u.Row(sy) + sx, v.Row(sy) + sx, u.stride(), weights, rnd ? 28 : 32, outU, outV,
                   outStride);
    return;
  }
#endif
  PredictChroma(ref.planes[1], x, y, uvmx, uvmy, rnd, outU, outStride);
  PredictChroma(ref.planes[2], x, y, uvmx, uvmy, rnd, outV, outStride);
}

}  // namespace vantrel::vc1
