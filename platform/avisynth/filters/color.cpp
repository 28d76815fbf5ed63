// Colour conversion: ConvertToRGB, ConvertToRGB24, ConvertToRGB32, ConvertToYUY2, ConvertToYV12,
// ConvertToYV16, ConvertToYV24, ConvertToYV411 and ConvertToY8.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/filter_clip.h"
#include "platform/avisynth/filters/kernel_path.h"
#include "platform/avisynth/filters/registration.h"
#include "platform/avisynth/filters/yuv_rgb_arithmetic.h"
#include "platform/avisynth/video_frame.h"

namespace avs {

namespace {

struct Matrix {
  double kr;
  double kb;
  bool full_range;
};

Matrix ParseMatrix(const std::string& name) {
  static const struct {
    const char* name;
    Matrix matrix;
  } kMatrices[] = {{"Rec601", {0.299, 0.114, false}},    {"Rec709", {0.2126, 0.0722, false}},
                   {"PC.601", {0.299, 0.114, true}},     {"PC601", {0.299, 0.114, true}},
                   {"PC.709", {0.2126, 0.0722, true}},   {"PC709", {0.2126, 0.0722, true}},
                   {"Rec2020", {0.2627, 0.0593, false}}, {"PC.2020", {0.2627, 0.0593, true}},
                   {"AVERAGE", {1.0 / 3, 1.0 / 3, true}}};
  if (name.empty())
    return kMatrices[0].matrix;
  for (const auto& row : kMatrices) {
    if (strcasecmp(name.c_str(), row.name) == 0)
      return row.matrix;
  }
  throw Error("Convert: Unknown colormatrix \"" + name + "\"");
}

// One 8-bit plane of a picture being converted.
struct Plane {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> data;

  Plane() = default;
  Plane(int w, int h, uint8_t fill = 0) : width(w), height(h), data(size_t(w) * h, fill) {}
  uint8_t& at(int x, int y) { return data[size_t(y) * width + x]; }
  uint8_t at(int x, int y) const { return data[size_t(y) * width + x]; }
  uint8_t* row(int y) { return data.data() + size_t(y) * width; }
  const uint8_t* row(int y) const { return data.data() + size_t(y) * width; }
};

// A YUV picture with its chroma subsampling.
struct Yuv {
  Plane y;
  Plane u;
  Plane v;
  int shift_x = 0;
  int shift_y = 0;
};

#if defined(__SSE2__)
// UpRow's pairs [0, pairs) 32 at a time; returns the pairs done.
__attribute__((target("avx2"))) int UpRowAvx2(const uint8_t* from, int pairs, uint8_t* to) {
  int j = 0;
  for (; j + 32 <= pairs; j += 32) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + j));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + j + 1));
    const __m256i mid = _mm256_avg_epu8(here, next);
    // The unpacks work within halves: samples 0-7 and 16-23 in lo, 8-15 and 24-31 in hi.
    const __m256i lo = _mm256_unpacklo_epi8(here, mid);
    const __m256i hi = _mm256_unpackhi_epi8(here, mid);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 2 * j),
                        _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 2 * j + 32),
                        _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  return j;
}
#endif

// Doubles the width of a row of `in_width` samples to `width`; chroma samples sit on the even luma
// columns.
void UpRow(const uint8_t* from, int in_width, int width, uint8_t* to) {
  const int pairs = std::min(width / 2, in_width - 1);
  int j = 0;
#if defined(__SSE2__)
  if (UseAvx2())
    j = UpRowAvx2(from, pairs, to);
  // The rounded average of neighbours is pavgb's.
  const bool sse2 = UseSse2();
  for (; sse2 && j + 16 <= pairs; j += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + j));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + j + 1));
    const __m128i mid = _mm_avg_epu8(here, next);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * j), _mm_unpacklo_epi8(here, mid));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * j + 16), _mm_unpackhi_epi8(here, mid));
  }
#endif
  for (; j < pairs; ++j) {
    to[2 * j] = from[j];
    to[2 * j + 1] = static_cast<uint8_t>((from[j] + from[j + 1] + 1) / 2);
  }
  for (int x = 2 * pairs; x < width; ++x) {
    const int j = x / 2;
    to[x] = (x & 1) ? static_cast<uint8_t>((from[j] + from[std::min(j + 1, in_width - 1)] + 1) / 2)
                    : from[j];
  }
}

Plane UpHorizontal(const Plane& in, int width) {
  Plane out(width, in.height);
  for (int y = 0; y < in.height; ++y)
    UpRow(in.row(y), in.width, width, out.row(y));
  return out;
}

// Halves the width with a [1 2 1] filter on the even columns.
// Halves a row of `in_width` samples with a [1 2 1] filter on the even columns.
void DownRow(const uint8_t* in, int in_width, uint8_t* out) {
  const int n = in_width / 2;
  int j = 0;
  if (n > 0) {
    out[0] = static_cast<uint8_t>((in[0] + 2 * in[0] + in[std::min(1, in_width - 1)] + 2) / 4);
    j = 1;
  }
#if defined(__SSE2__)
  // Sample pairs as 16-bit lanes: the even sample in the low byte, the odd one in the high.
  const __m128i low = _mm_set1_epi16(0xFF);
  const __m128i two = _mm_set1_epi16(2);
  const bool sse2 = UseSse2();
  for (; sse2 && j + 8 <= n && 2 * j + 16 <= in_width; j += 8) {
    const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * j));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * j - 2));
    const __m128i even = _mm_and_si128(pairs, low);
    const __m128i odd = _mm_srli_epi16(pairs, 8);
    const __m128i left = _mm_srli_epi16(before, 8);
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(left, odd), _mm_slli_epi16(even, 1));
    const __m128i words = _mm_srli_epi16(_mm_add_epi16(sum, two), 2);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(words, words));
  }
#endif
  for (; j < n; ++j) {
    const int x = 2 * j;
    const int sum = in[std::max(x - 1, 0)] + 2 * in[x] + in[std::min(x + 1, in_width - 1)];
    out[j] = static_cast<uint8_t>((sum + 2) / 4);
  }
}

Plane DownHorizontal(const Plane& in) {
  Plane out(in.width / 2, in.height);
  for (int y = 0; y < in.height; ++y)
    DownRow(in.row(y), in.width, out.row(y));
  return out;
}

// Rows `first, first + step, ...` of a plane, as one field or the whole picture.
struct Rows {
  int first;
  int step;
};

#if defined(__SSE2__)
// (3a + b + 2) / 4 in bytes: the average of a with the average of a and b rounded down, which
// rounds up as pavgb does; the two roundings together give the quarter's rounding exactly.
inline __m128i QuarterMix(__m128i a, __m128i b) {
  const __m128i down =
      _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
  return _mm_avg_epu8(a, down);
}

__attribute__((target("avx2"))) inline __m256i QuarterMix(__m256i a, __m256i b) {
  const __m256i down = _mm256_sub_epi8(
      _mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1)));
  return _mm256_avg_epu8(a, down);
}

__attribute__((target("avx2"))) int BetweenRowsAvx2(const uint8_t* a, const uint8_t* b, int width,
                                                    uint8_t* to) {
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m256i av = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
    const __m256i bv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + x), QuarterMix(av, bv));
  }
  return x;
}
#endif

// A row between chroma rows a (the nearer) and b.
void BetweenRows(const uint8_t* a, const uint8_t* b, int width, uint8_t* to) {
  int x = 0;
#if defined(__SSE2__)
  if (UseAvx2())
    x = BetweenRowsAvx2(a, b, width, to);
  const bool sse2 = UseSse2();
  for (; sse2 && x + 16 <= width; x += 16) {
    const __m128i av = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const __m128i bv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), QuarterMix(av, bv));
  }
#endif
  for (; x < width; ++x)
    to[x] = static_cast<uint8_t>((3 * a[x] + b[x] + 2) / 4);
}

// Doubles the height; chroma rows sit between each pair of luma rows.
void UpVertical(const Plane& in, Plane& out, Rows in_rows, Rows out_rows) {
  const int n = (in.height - in_rows.first + in_rows.step - 1) / in_rows.step;
  for (int i = 0; i < n; ++i) {
    for (int half = 0; half < 2; ++half) {
      int oy = out_rows.first + (2 * i + half) * out_rows.step;
      if (oy >= out.height)
        continue;
      int other = std::clamp(half ? i + 1 : i - 1, 0, n - 1);
      const uint8_t* a = in.row(in_rows.first + i * in_rows.step);
      const uint8_t* b = in.row(in_rows.first + other * in_rows.step);
      uint8_t* to = out.row(oy);
      BetweenRows(a, b, in.width, to);
    }
  }
}

void AverageRows(const uint8_t* a, const uint8_t* b, int width, uint8_t* to) {
  for (int x = 0; x < width; ++x)
    to[x] = static_cast<uint8_t>((a[x] + b[x] + 1) / 2);
}

// The rows of a plane `height` rows high that DownVertical averages into row `out_row`.
struct RowPair {
  int out_row;
  int a;
  int b;
};

std::vector<RowPair> PairsOf(int height, Rows in_rows, Rows out_rows) {
  std::vector<RowPair> pairs;
  for (int oy = out_rows.first, i = 0; oy < height / 2; oy += out_rows.step, ++i) {
    const int y0 = in_rows.first + 2 * i * in_rows.step;
    pairs.push_back({oy, y0, std::min(y0 + in_rows.step, height - 1)});
  }
  return pairs;
}

// Halves the height by averaging each pair of rows.
void DownVertical(const Plane& in, Plane& out, Rows in_rows, Rows out_rows) {
  for (const RowPair& p : PairsOf(in.height, in_rows, out_rows))
    AverageRows(in.row(p.a), in.row(p.b), in.width, out.row(p.out_row));
}

Plane ResampleVertical(const Plane& in, int height, bool up, bool interlaced) {
  Plane out(in.width, height);
  auto run = up ? UpVertical : DownVertical;
  if (interlaced) {
    run(in, out, {0, 2}, {0, 2});
    run(in, out, {1, 2}, {1, 2});
  } else {
    run(in, out, {0, 1}, {0, 1});
  }
  return out;
}

// Changes the chroma subsampling of a YUV picture one factor of 2 at a time.
void Resubsample(Yuv& yuv, int shift_x, int shift_y, bool interlaced) {
  const int w = yuv.y.width;
  const int h = yuv.y.height;
  for (Plane* c : {&yuv.u, &yuv.v}) {
    for (int s = yuv.shift_x; s > shift_x; --s)
      *c = UpHorizontal(*c, w >> (s - 1));
    for (int s = yuv.shift_x; s < shift_x; ++s)
      *c = DownHorizontal(*c);
    if (yuv.shift_y > shift_y)
      *c = ResampleVertical(*c, h, true, interlaced);
    if (yuv.shift_y < shift_y)
      *c = ResampleVertical(*c, h / 2, false, interlaced);
  }
  yuv.shift_x = shift_x;
  yuv.shift_y = shift_y;
}

Yuv ReadYuv(const VideoFrame& f) {
  Yuv yuv;
  const int w = f.Width();
  const int h = f.Height();
  yuv.y = Plane(w, h);
  if (f.Type() == PixelType::kYUY2) {
    yuv.u = Plane(w / 2, h);
    yuv.v = Plane(w / 2, h);
    yuv.shift_x = 1;
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = f.Data(0) + size_t(y) * f.Pitch(0);
      for (int j = 0; j < w / 2; ++j) {
        yuv.y.at(2 * j, y) = row[4 * j];
        yuv.u.at(j, y) = row[4 * j + 1];
        yuv.y.at(2 * j + 1, y) = row[4 * j + 2];
        yuv.v.at(j, y) = row[4 * j + 3];
      }
    }
    return yuv;
  }
  for (int y = 0; y < h; ++y)
    std::memcpy(yuv.y.row(y), f.Data(0) + size_t(y) * f.Pitch(0), w);
  if (f.Type() == PixelType::kY8) {
    yuv.u = Plane(w, h, 128);
    yuv.v = Plane(w, h, 128);
    return yuv;
  }
  yuv.shift_x = ChromaShiftX(f.Type());
  yuv.shift_y = ChromaShiftY(f.Type());
  for (int p : {kPlaneU, kPlaneV}) {
    Plane c(f.PlaneWidth(p), f.PlaneHeight(p));
    for (int y = 0; y < c.height; ++y) {
      std::memcpy(c.row(y), f.Data(p) + size_t(y) * f.Pitch(p), c.width);
    }
    (p == kPlaneU ? yuv.u : yuv.v) = std::move(c);
  }
  return yuv;
}

void WriteYuv(const Yuv& yuv, VideoFrame& f) {
  const int w = f.Width();
  const int h = f.Height();
  if (f.Type() == PixelType::kYUY2) {
    for (int y = 0; y < h; ++y) {
      uint8_t* row = f.Data(0) + size_t(y) * f.Pitch(0);
      for (int j = 0; j < w / 2; ++j) {
        row[4 * j] = yuv.y.at(2 * j, y);
        row[4 * j + 1] = yuv.u.at(j, y);
        row[4 * j + 2] = yuv.y.at(2 * j + 1, y);
        row[4 * j + 3] = yuv.v.at(j, y);
      }
    }
    return;
  }
  for (int y = 0; y < h; ++y)
    std::memcpy(f.Data(0) + size_t(y) * f.Pitch(0), yuv.y.row(y), w);
  if (f.Type() == PixelType::kY8)
    return;
  for (int p : {kPlaneU, kPlaneV}) {
    const Plane& c = p == kPlaneU ? yuv.u : yuv.v;
    for (int y = 0; y < f.PlaneHeight(p); ++y) {
      std::memcpy(f.Data(p) + size_t(y) * f.Pitch(p), c.row(y), f.RowSize(p));
    }
  }
}

// The matrix as lookup tables in 16.16 fixed point, one entry per 8-bit value of each input.
struct MatrixTables {
  static constexpr int32_t kHalf = 1 << 15;
  int32_t y_of_r[256], y_of_g[256], y_of_b[256];
  int32_t u_of_r[256], u_of_g[256], u_of_b[256];
  int32_t v_of_r[256], v_of_g[256], v_of_b[256];
  int32_t e_of_y[256], r_of_v[256], g_of_u[256], g_of_v[256], b_of_u[256];

  explicit MatrixTables(const Matrix& m) {
    const double kg = 1 - m.kr - m.kb;
    const double ys = m.full_range ? 1.0 : 219.0 / 255.0;
    const double cs = m.full_range ? 1.0 : 224.0 / 255.0;
    const double y0 = m.full_range ? 0 : 16;
    const double cu = cs / (2 * (1 - m.kb));
    const double cv = cs / (2 * (1 - m.kr));
    auto fixed = [](double v) { return static_cast<int32_t>(std::lround(v * 65536)); };
    for (int i = 0; i < 256; ++i) {
      y_of_r[i] = fixed(m.kr * ys * i + y0) + kHalf;
      y_of_g[i] = fixed(kg * ys * i);
      y_of_b[i] = fixed(m.kb * ys * i);
      u_of_r[i] = fixed(-m.kr * cu * i + 128) + kHalf;
      u_of_g[i] = fixed(-kg * cu * i);
      u_of_b[i] = fixed((1 - m.kb) * cu * i);
      v_of_r[i] = fixed((1 - m.kr) * cv * i + 128) + kHalf;
      v_of_g[i] = fixed(-kg * cv * i);
      v_of_b[i] = fixed(-m.kb * cv * i);
      const double u = (i - 128) * 2 * (1 - m.kb) / cs;
      const double v = (i - 128) * 2 * (1 - m.kr) / cs;
      e_of_y[i] = fixed((i - y0) / ys) + kHalf;
      r_of_v[i] = fixed(v);
      b_of_u[i] = fixed(u);
      g_of_u[i] = fixed(-m.kb * u / kg);
      g_of_v[i] = fixed(-m.kr * v / kg);
    }
    for (int i = 0; i < 256; ++i) {
      Set(from_r[i], y_of_r[i], u_of_r[i], v_of_r[i]);
      Set(from_g[i], y_of_g[i], u_of_g[i], v_of_g[i]);
      Set(from_b[i], y_of_b[i], u_of_b[i], v_of_b[i]);
      Set(from_y[i], e_of_y[i], e_of_y[i], e_of_y[i]);
      Set(from_u[i], b_of_u[i], g_of_u[i], 0);
      Set(from_v[i], 0, g_of_v[i], r_of_v[i]);
    }
    arithmetic =
        YuvRgbArithmetic::Fit({e_of_y, b_of_u, g_of_u, g_of_v, r_of_v, static_cast<int>(y0)});
  }

  // The same entries a pixel's terms side by side, so that one load gives an input's term of
  // every output component: {Y, U, V, 0} from R, G and B, {B, G, R, 0} from Y, U and V.
  alignas(16) int32_t from_r[256][4], from_g[256][4], from_b[256][4];
  alignas(16) int32_t from_y[256][4], from_u[256][4], from_v[256][4];
  // The YUV to RGB tables as arithmetic, when it gives every entry.
  std::optional<YuvRgbArithmetic> arithmetic;

 private:
  static void Set(int32_t* entry, int32_t a, int32_t b, int32_t c) {
    entry[0] = a;
    entry[1] = b;
    entry[2] = c;
    entry[3] = 0;
  }
};

uint8_t Fixed8(int32_t v) {
  return static_cast<uint8_t>(std::clamp(v >> 16, 0, 255));
}

// RGB (top row first, B G R [A] order) to 4:4:4 YUV.
#if defined(__SSE2__)
// 16 table sums to 16 clamped bytes: the shifts, then saturating packs.
void Store16(const int32_t* sums, uint8_t* to) {
  auto quad = [sums](int k) {
    return _mm_srai_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(sums + k)), 16);
  };
  const __m128i lo = _mm_packs_epi32(quad(0), quad(4));
  const __m128i hi = _mm_packs_epi32(quad(8), quad(12));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_packus_epi16(lo, hi));
}
#endif

#if defined(__SSE2__)
// The AVX2 rows add the side-by-side entries of two pixels at once, one in each half, and take
// the sums through the same shifts and saturating packs: the bytes of the rows above.

__attribute__((target("avx2"))) inline __m256i TwoEntries(const int32_t (*table)[4], int a, int b) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table[a]))),
      _mm_load_si128(reinterpret_cast<const __m128i*>(table[b])), 1);
}

// Eight pixels' shifted sums, pixels k and k + 1 in the halves of sums[k / 2], to bytes: the
// dwords of pixels 0, 2, 4, 6 in the low half and 1, 3, 5, 7 in the high one.
__attribute__((target("avx2"))) inline __m256i PackPixels(const __m256i sums[4]) {
  const __m256i low =
      _mm256_packs_epi32(_mm256_srai_epi32(sums[0], 16), _mm256_srai_epi32(sums[1], 16));
  const __m256i high =
      _mm256_packs_epi32(_mm256_srai_epi32(sums[2], 16), _mm256_srai_epi32(sums[3], 16));
  return _mm256_packus_epi16(low, high);
}

// Pixels [0, end) of a row of B G R [A] to Y, U and V, 8 at a time; returns the pixels done.
template <int kBpp>
__attribute__((target("avx2"))) int RgbToYuvAvx2(const uint8_t* row, int w, const MatrixTables& t,
                                                 uint8_t* py, uint8_t* pu, uint8_t* pv) {
  // Each half's dwords {Y, U, V, 0} to its Y bytes, then its U bytes, then its V bytes.
  const __m256i apart = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, -1, -1, -1, -1, 0,
                                         4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, -1, -1, -1, -1);
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    __m256i sums[4];
    for (int k = 0; k < 4; ++k) {
      const uint8_t* a = row + (x + 2 * k) * kBpp;
      const uint8_t* b = a + kBpp;
      sums[k] = _mm256_add_epi32(
          _mm256_add_epi32(TwoEntries(t.from_r, a[2], b[2]), TwoEntries(t.from_g, a[1], b[1])),
          TwoEntries(t.from_b, a[0], b[0]));
    }
    const __m256i bytes = _mm256_shuffle_epi8(PackPixels(sums), apart);
    // Even pixels' bytes in the low half, odd ones' in the high: interleaved, they are in order.
    const __m128i even = _mm256_castsi256_si128(bytes);
    const __m128i odd = _mm256_extracti128_si256(bytes, 1);
    const __m128i yu = _mm_unpacklo_epi8(even, odd);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(py + x), yu);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pu + x), _mm_srli_si128(yu, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pv + x), _mm_unpackhi_epi8(even, odd));
  }
  return x;
}

// Pixels [0, end) of Y, U and V rows to B G R A, 8 at a time; returns the pixels done.
__attribute__((target("avx2"))) int BgraRowAvx2(const uint8_t* py, const uint8_t* pu,
                                                const uint8_t* pv, int w, const MatrixTables& t,
                                                uint8_t* row) {
  const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const __m256i in_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  int x = 0;
  for (; x + 8 <= w; x += 8) {
    __m256i sums[4];
    for (int k = 0; k < 4; ++k) {
      const int a = x + 2 * k;
      sums[k] = _mm256_add_epi32(_mm256_add_epi32(TwoEntries(t.from_y, py[a], py[a + 1]),
                                                  TwoEntries(t.from_u, pu[a], pu[a + 1])),
                                 TwoEntries(t.from_v, pv[a], pv[a + 1]));
    }
    const __m256i pixels = _mm256_permutevar8x32_epi32(PackPixels(sums), in_order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + 4 * x), _mm256_or_si256(pixels, alpha));
  }
  return x;
}
#endif

// A row of B G R [A] pixels to Y, U and V: the table sums of a run of pixels first, then their
// shifts and clamps.
void RgbToYuvRow(const uint8_t* row, int bpp, int w, const MatrixTables& t, uint8_t* py,
                 uint8_t* pu, uint8_t* pv) {
  constexpr int kRun = 64;
  alignas(16) int32_t sums[3][kRun];
  uint8_t* planes[3] = {py, pu, pv};
  [[maybe_unused]] const bool sse2 = UseSse2();
  int start = 0;
#if defined(__SSE2__)
  if (UseAvx2()) {
    start =
        bpp == 4 ? RgbToYuvAvx2<4>(row, w, t, py, pu, pv) : RgbToYuvAvx2<3>(row, w, t, py, pu, pv);
  }
#endif
  for (int x0 = start; x0 < w; x0 += kRun) {
    const int n = std::min(kRun, w - x0);
    for (int k = 0; k < n; ++k) {
      const uint8_t* px = row + (x0 + k) * bpp;
      const uint8_t b = px[0];
      const uint8_t g = px[1];
      const uint8_t r = px[2];
      sums[0][k] = t.y_of_r[r] + t.y_of_g[g] + t.y_of_b[b];
      sums[1][k] = t.u_of_r[r] + t.u_of_g[g] + t.u_of_b[b];
      sums[2][k] = t.v_of_r[r] + t.v_of_g[g] + t.v_of_b[b];
    }
    for (int c = 0; c < 3; ++c) {
      int k = 0;
#if defined(__SSE2__)
      for (; sse2 && k + 16 <= n; k += 16)
        Store16(sums[c] + k, planes[c] + x0 + k);
#endif
      for (; k < n; ++k)
        planes[c][x0 + k] = Fixed8(sums[c][k]);
    }
  }
}

Yuv RgbToYuv(const VideoFrame& f, const MatrixTables& t) {
  const int w = f.Width();
  const int h = f.Height();
  Yuv yuv{Plane(w, h), Plane(w, h), Plane(w, h), 0, 0};
  for (int y = 0; y < h; ++y) {
    RgbToYuvRow(f.Data(0) + size_t(y) * f.Pitch(0), BytesPerPixel(f.Type()), w, t, yuv.y.row(y),
                yuv.u.row(y), yuv.v.row(y));
  }
  return yuv;
}

// RGB to planar YUV or Y8 row by row, with the filters Resubsample gives: each source row
// converted once, its chroma narrowed, and the rows of a pair averaged as soon as both are done.
void RgbToPlanar(const VideoFrame& src, const MatrixTables& t, bool interlaced, VideoFrame& out) {
  const int w = src.Width();
  const int h = src.Height();
  const int bpp = BytesPerPixel(src.Type());
  const bool gray = out.Type() == PixelType::kY8;
  const int sx = gray ? 0 : ChromaShiftX(out.Type());
  const int sy = gray ? 0 : ChromaShiftY(out.Type());
  std::vector<RowPair> pairs;
  if (sy == 1 && interlaced) {
    pairs = PairsOf(h, {0, 2}, {0, 2});
    const std::vector<RowPair> odd = PairsOf(h, {1, 2}, {1, 2});
    pairs.insert(pairs.end(), odd.begin(), odd.end());
  } else if (sy == 1) {
    pairs = PairsOf(h, {0, 1}, {0, 1});
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const RowPair& l, const RowPair& r) {
    return std::max(l.a, l.b) < std::max(r.a, r.b);
  });
  // The pairs are at most 2 rows apart: the narrowed chroma of the last 4 rows is enough.
  constexpr int kKept = 4;
  std::vector<uint8_t> full[2] = {std::vector<uint8_t>(w), std::vector<uint8_t>(w)};
  std::vector<uint8_t> half(w);
  std::vector<uint8_t> kept[2][kKept];
  for (auto& component : kept) {
    for (auto& row : component)
      row.resize(w);
  }
  size_t next = 0;
  for (int y = 0; y < h; ++y) {
    RgbToYuvRow(src.Data(0) + size_t(y) * src.Pitch(0), bpp, w, t,
                out.Data(0) + size_t(y) * out.Pitch(0), full[0].data(), full[1].data());
    if (gray)
      continue;
    for (int c = 0; c < 2; ++c) {
      const int p = c == 0 ? kPlaneU : kPlaneV;
      uint8_t* to = sy == 0 ? out.Data(p) + size_t(y) * out.Pitch(p) : kept[c][y % kKept].data();
      if (sx == 0) {
        std::memcpy(to, full[c].data(), w);
      } else if (sx == 1) {
        DownRow(full[c].data(), w, to);
      } else {
        DownRow(full[c].data(), w, half.data());
        DownRow(half.data(), w / 2, to);
      }
    }
    for (; next < pairs.size() && std::max(pairs[next].a, pairs[next].b) == y; ++next) {
      const RowPair& pair = pairs[next];
      for (int p : {kPlaneU, kPlaneV}) {
        const auto& rows = kept[p - kPlaneU];
        AverageRows(rows[pair.a % kKept].data(), rows[pair.b % kKept].data(), w >> sx,
                    out.Data(p) + size_t(pair.out_row) * out.Pitch(p));
      }
    }
  }
}

struct Neighbours {
  bool present;
  int a;  // the nearer source row
  int b;
};

// The chroma rows of a plane `rows` high that UpVertical mixes into row y of the plane twice as
// high; rows it leaves out stay 0.
Neighbours NeighboursOf(int rows, bool interlaced, int y) {
  const int first = interlaced ? y & 1 : 0;
  const int step = interlaced ? 2 : 1;
  const int n = (rows - first + step - 1) / step;
  const int k = (y - first) / step;
  const int i = k / 2;
  if (i >= n)
    return {false, 0, 0};
  const int other = std::clamp((k & 1) ? i + 1 : i - 1, 0, n - 1);
  return {true, first + i * step, first + other * step};
}

// Rows of Y, U and V samples (U and V half as wide) interleaved as YUY2.
void Yuy2Row(const uint8_t* py, const uint8_t* pu, const uint8_t* pv, int w, uint8_t* row) {
  int j = 0;
#if defined(__SSE2__)
  const bool sse2 = UseSse2();
  for (; sse2 && 2 * j + 16 <= w; j += 8) {
    const __m128i uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pu + j)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pv + j)));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(py + 2 * j));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4 * j), _mm_unpacklo_epi8(y, uv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4 * j + 16), _mm_unpackhi_epi8(y, uv));
  }
#endif
  for (; j < w / 2; ++j) {
    row[4 * j] = py[2 * j];
    row[4 * j + 1] = pu[j];
    row[4 * j + 2] = py[2 * j + 1];
    row[4 * j + 3] = pv[j];
  }
}

// YV12 or YV16 to YUY2 row by row, with the filters Resubsample gives (the chroma rows of YV12
// mixed as UpVertical mixes them), and no picture in between.
void PlanarToYuy2(const VideoFrame& src, bool interlaced, VideoFrame& out) {
  const int w = src.Width();
  const int half = w / 2;
  const bool up = ChromaShiftY(src.Type()) == 1;
  std::vector<uint8_t> mixed[2] = {std::vector<uint8_t>(up ? half : 0),
                                   std::vector<uint8_t>(up ? half : 0)};
  for (int y = 0; y < out.Height(); ++y) {
    const uint8_t* chroma[2];
    for (int c = 0; c < 2; ++c) {
      const int p = c == 0 ? kPlaneU : kPlaneV;
      if (!up) {
        chroma[c] = src.Data(p) + size_t(y) * src.Pitch(p);
        continue;
      }
      const Neighbours n = NeighboursOf(src.PlaneHeight(p), interlaced, y);
      if (n.present) {
        BetweenRows(src.Data(p) + size_t(n.a) * src.Pitch(p),
                    src.Data(p) + size_t(n.b) * src.Pitch(p), half, mixed[c].data());
      } else {
        std::fill(mixed[c].begin(), mixed[c].end(), 0);
      }
      chroma[c] = mixed[c].data();
    }
    Yuy2Row(src.Data(kPlaneY) + size_t(y) * src.Pitch(kPlaneY), chroma[0], chroma[1], w,
            out.Data(0) + size_t(y) * out.Pitch(0));
  }
}

// The chroma of a YUV frame at full resolution, one output row at a time: the same filters as
// Resubsample gives, with each source row widened once and kept while its neighbours need it.
class FullChroma {
 public:
  FullChroma(const VideoFrame& f, bool interlaced)
      : f_(f),
        width_(f.Width()),
        shift_x_(ChromaShiftX(f.Type())),
        shift_y_(ChromaShiftY(f.Type())),
        interlaced_(interlaced),
        narrow_(width_),
        wide_(width_) {
    for (auto& component : slots_) {
      for (Slot& slot : component)
        slot.data.resize(width_);
    }
    for (auto& row : between_)
      row.resize(width_);
  }

  // Component c's (0: U, 1: V) samples of row y.
  const uint8_t* Row(int c, int y) {
    if (shift_y_ == 0)
      return Widened(c, y);
    const Neighbours n = NeighboursOf(f_.PlaneHeight(kPlaneU), interlaced_, y);
    std::vector<uint8_t>& to = between_[c];
    if (!n.present) {
      std::fill(to.begin(), to.end(), 0);
      return to.data();
    }
    const uint8_t* a = Widened(c, n.a);
    const uint8_t* b = Widened(c, n.b);
    BetweenRows(a, b, width_, to.data());
    return to.data();
  }

 private:
  struct Slot {
    int row = -1;
    uint64_t used = 0;
    std::vector<uint8_t> data;
  };

  // Source chroma row j of component c, widened to the luma width.
  const uint8_t* Widened(int c, int j) {
    Slot* oldest = &slots_[c][0];
    for (Slot& slot : slots_[c]) {
      if (slot.row == j) {
        slot.used = ++clock_;
        return slot.data.data();
      }
      if (slot.used < oldest->used)
        oldest = &slot;
    }
    oldest->row = j;
    oldest->used = ++clock_;
    Widen(c, j, oldest->data.data());
    return oldest->data.data();
  }

  void Widen(int c, int j, uint8_t* to) {
    const int p = c == 0 ? kPlaneU : kPlaneV;
    int in_width = width_ >> shift_x_;
    const uint8_t* from;
    if (f_.Type() == PixelType::kYUY2) {
      const uint8_t* row = f_.Data(0) + size_t(j) * f_.Pitch(0) + (c == 0 ? 1 : 3);
      for (int x = 0; x < in_width; ++x)
        narrow_[x] = row[4 * x];
      from = narrow_.data();
    } else {
      from = f_.Data(p) + size_t(j) * f_.Pitch(p);
    }
    if (shift_x_ == 0) {
      std::memcpy(to, from, width_);
      return;
    }
    for (int s = shift_x_; s > 0; --s) {
      const int out_width = width_ >> (s - 1);
      uint8_t* out = s == 1 ? to : (s % 2 ? narrow_.data() : wide_.data());
      UpRow(from, in_width, out_width, out);
      from = out;
      in_width = out_width;
    }
  }

  const VideoFrame& f_;
  int width_;
  int shift_x_;
  int shift_y_;
  bool interlaced_;
  std::vector<uint8_t> between_[2];  // per component
  std::vector<uint8_t> narrow_;
  std::vector<uint8_t> wide_;
  // Enough for the two neighbours of each field.
  Slot slots_[2][4];
  uint64_t clock_ = 0;
};

template <int kBpp>
void RgbRow(const uint8_t* py, const uint8_t* pu, const uint8_t* pv, int w, const MatrixTables& t,
            uint8_t* row) {
  for (int x = 0; x < w; ++x) {
    const int32_t e = t.e_of_y[py[x]];
    row[x * kBpp] = Fixed8(e + t.b_of_u[pu[x]]);
    row[x * kBpp + 1] = Fixed8(e + t.g_of_u[pu[x]] + t.g_of_v[pv[x]]);
    row[x * kBpp + 2] = Fixed8(e + t.r_of_v[pv[x]]);
    if (kBpp == 4)
      row[x * kBpp + 3] = 255;
  }
}

#if defined(__SSE2__)
// RGB32 rows: the table sums of a run of pixels first, then their shifts and clamps (saturating
// packs) and the interleave 4 pixels at a time.
void BgraRow(const uint8_t* py, const uint8_t* pu, const uint8_t* pv, int w, const MatrixTables& t,
             uint8_t* row) {
  constexpr int kRun = 64;
  alignas(16) int32_t b[kRun];
  alignas(16) int32_t g[kRun];
  alignas(16) int32_t r[kRun];
  const __m128i alpha = _mm_set1_epi32(255);
  for (int x0 = 0; x0 < w; x0 += kRun) {
    const int n = std::min(kRun, w - x0);
    for (int k = 0; k < n; ++k) {
      const int x = x0 + k;
      const int32_t e = t.e_of_y[py[x]];
      b[k] = e + t.b_of_u[pu[x]];
      g[k] = e + t.g_of_u[pu[x]] + t.g_of_v[pv[x]];
      r[k] = e + t.r_of_v[pv[x]];
    }
    int k = 0;
    for (; k + 4 <= n; k += 4) {
      auto channel = [k](const int32_t* c) {
        return _mm_srai_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(c + k)), 16);
      };
      // Bytes b0-3 r0-3 g0-3 a0-3, then b0 g0 b1 g1 ... r0 a0 r1 a1 ..., then b0 g0 r0 a0 ...
      const __m128i planes = _mm_packus_epi16(_mm_packs_epi32(channel(b), channel(r)),
                                              _mm_packs_epi32(channel(g), alpha));
      const __m128i pairs = _mm_unpacklo_epi8(planes, _mm_srli_si128(planes, 8));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4 * (x0 + k)),
                       _mm_unpacklo_epi16(pairs, _mm_srli_si128(pairs, 8)));
    }
    for (; k < n; ++k) {
      uint8_t* px = row + 4 * (x0 + k);
      px[0] = Fixed8(b[k]);
      px[1] = Fixed8(g[k]);
      px[2] = Fixed8(r[k]);
      px[3] = 255;
    }
  }
}
#endif

// Rows of RGB pixels written by a conversion: row y at top + y * pitch.
struct RgbRows {
  uint8_t* top;
  ptrdiff_t pitch;
  int bytes_per_pixel;
};

// YUV of any subsampling to RGB, row by row.
void YuvToRgb(const VideoFrame& src, const MatrixTables& t, bool interlaced, RgbRows out) {
  const int w = src.Width();
  const bool gray = src.Type() == PixelType::kY8;
  const bool packed = src.Type() == PixelType::kYUY2;
  std::vector<uint8_t> luma(packed ? w : 0);
  const std::vector<uint8_t> neutral(gray ? w : 0, 128);
  FullChroma chroma(src, interlaced);
  for (int y = 0; y < src.Height(); ++y) {
    const uint8_t* py = src.Data(0) + size_t(y) * src.Pitch(0);
    if (packed) {
      for (int x = 0; x < w; ++x)
        luma[x] = py[2 * x];
      py = luma.data();
    }
    const uint8_t* pu = gray ? neutral.data() : chroma.Row(0, y);
    const uint8_t* pv = gray ? neutral.data() : chroma.Row(1, y);
    uint8_t* row = out.top + y * out.pitch;
    const bool exact = t.arithmetic && UseAvx2();
    if (out.bytes_per_pixel == 4) {
#if defined(__SSE2__)
      if (UseSse2()) {
        int done = 0;
        if (UseAvx2())
          done = exact ? t.arithmetic->BgraRow(py, pu, pv, w, row)
                       : BgraRowAvx2(py, pu, pv, w, t, row);
        BgraRow(py + done, pu + done, pv + done, w - done, t, row + 4 * done);
        continue;
      }
#endif
      RgbRow<4>(py, pu, pv, w, t, row);
    } else {
      const int done = exact ? t.arithmetic->BgrRow(py, pu, pv, w, row) : 0;
      RgbRow<3>(py + done, pu + done, pv + done, w - done, t, row + 3 * done);
    }
  }
}

void RgbToRgb(const VideoFrame& src, VideoFrame& out) {
  const int in_bpp = BytesPerPixel(src.Type());
  const int out_bpp = BytesPerPixel(out.Type());
  for (int y = 0; y < out.Height(); ++y) {
    const uint8_t* s = src.Data(0) + size_t(y) * src.Pitch(0);
    uint8_t* d = out.Data(0) + size_t(y) * out.Pitch(0);
    for (int x = 0; x < out.Width(); ++x) {
      std::memcpy(d + x * out_bpp, s + x * in_bpp, 3);
      if (out_bpp == 4)
        d[x * out_bpp + 3] = 255;
    }
  }
}

class Convert : public FilterClip {
 public:
  Convert(PClip child, PixelType target, Matrix matrix, bool interlaced)
      : FilterClip(std::move(child)), tables_(matrix), interlaced_(interlaced) {
    vi_.pixel_type = target;
  }

 protected:
  PVideoFrame Frame(int n) override {
    PVideoFrame src = child_->GetFrame(n);
    auto out = VideoFrame::CreateForOverwrite(vi_);
    const PixelType from = src->Type();
    const PixelType to = vi_.pixel_type;
    if (IsRGB(from) && IsRGB(to)) {
      RgbToRgb(*src, *out);
      return out;
    }
    if (IsRGB(to)) {
      YuvToRgb(*src, tables_, interlaced_, {out->Data(0), out->Pitch(0), BytesPerPixel(to)});
      return out;
    }
    if (IsRGB(from) && to != PixelType::kYUY2) {
      RgbToPlanar(*src, tables_, interlaced_, *out);
      return out;
    }
    if (to == PixelType::kYUY2 && (from == PixelType::kYV12 || from == PixelType::kYV16)) {
      PlanarToYuy2(*src, interlaced_, *out);
      return out;
    }
    Yuv yuv = IsRGB(from) ? RgbToYuv(*src, tables_) : ReadYuv(*src);
    if (to != PixelType::kY8)
      Resubsample(yuv, ChromaShiftX(to), ChromaShiftY(to), interlaced_);
    WriteYuv(yuv, *out);
    return out;
  }

  // YUV to RGB writes each output row once, from its source rows alone, so it can write
  // straight into the caller's rows.
  bool FrameInto(int n, uint8_t* top, ptrdiff_t pitch) override {
    const PixelType to = vi_.pixel_type;
    if (!IsRGB(to) || IsRGB(child_->GetVideoInfo().pixel_type))
      return false;
    PVideoFrame src = child_->GetFrame(n);
    YuvToRgb(*src, tables_, interlaced_, {top, pitch, BytesPerPixel(to)});
    return true;
  }

 private:
  MatrixTables tables_;
  bool interlaced_;
};

Value MakeConvert(const PClip& clip, PixelType target, const std::string& matrix, bool interlaced) {
  const VideoInfo& vi = clip->GetVideoInfo();
  if (!vi.HasVideo())
    throw Error("Convert: the clip has no video.");
  Matrix m = ParseMatrix(matrix);
  if (vi.pixel_type == target)
    return clip;
  const int mx = 1 << ChromaShiftX(target);
  if (vi.width % mx != 0) {
    throw Error("Convert: Cannot convert if width isn't mod" + std::to_string(mx) + "!");
  }
  if (vi.height % (1 << ChromaShiftY(target)) != 0) {
    throw Error("Convert: Cannot convert if height isn't mod2!");
  }
  return PClip(std::make_shared<Convert>(clip, target, m, interlaced));
}

void AddRgb(FunctionTable& table, const char* name, PixelType target) {
  table.Add(name, "c[matrix]s[interlaced]b[ChromaInPlacement]s[chromaresample]s",
            [target](const Arguments& a, Environment&) {
              PClip clip = a[0].AsClip();
              PixelType to = target;
              if (to == PixelType::kNone) {
                PixelType from = clip->GetVideoInfo().pixel_type;
                to = IsRGB(from) ? from : PixelType::kRGB32;
              }
              return MakeConvert(clip, to, a[1].StringOr(""), a[2].BoolOr(false));
            });
}

void AddYuv(FunctionTable& table, const char* name, PixelType target, const char* signature) {
  table.Add(name, signature, [target](const Arguments& a, Environment&) {
    return MakeConvert(a[0].AsClip(), target, a[2].StringOr(""), a[1].BoolOr(false));
  });
}

}  // namespace

void RegisterColor(FunctionTable& table) {
  AddRgb(table, "ConvertToRGB", PixelType::kNone);
  AddRgb(table, "ConvertToRGB24", PixelType::kRGB24);
  AddRgb(table, "ConvertToRGB32", PixelType::kRGB32);
  constexpr const char* kYuv = "c[interlaced]b[matrix]s[ChromaInPlacement]s[chromaresample]s";
  constexpr const char* kYuvOut =
      "c[interlaced]b[matrix]s[ChromaInPlacement]s[chromaresample]s[ChromaOutPlacement]s";
  AddYuv(table, "ConvertToYUY2", PixelType::kYUY2, kYuv);
  AddYuv(table, "ConvertToYV12", PixelType::kYV12, kYuvOut);
  AddYuv(table, "ConvertToYV16", PixelType::kYV16, kYuv);
  AddYuv(table, "ConvertToYV24", PixelType::kYV24, kYuv);
  AddYuv(table, "ConvertToYV411", PixelType::kYV411, kYuv);
  table.Add("ConvertToY8", "c[matrix]s", [](const Arguments& a, Environment&) {
    return MakeConvert(a[0].AsClip(), PixelType::kY8, a[1].StringOr(""), false);
  });
}

}  // namespace avs
