// YUV to RGB with the lookup tables of a colour matrix replaced by integer arithmetic that gives
// every table entry exactly. Each table holds round(a * (i - c)) (plus a constant) in 16.16 fixed
// point; that splits into 128 * h * x + q(x) with x = i - c, where q = l * x + round(f * x) fits
// 16 bits, so 16 pixels go through one vector instruction where the lookups took one each. A
// table the split cannot reproduce for every input value leaves the conversion to the lookups.
#pragma once

#include <cstdint>
#include <optional>

namespace avs {

// The tables of a matrix that YUV to RGB adds up: B = (luma[Y] + b_of_u[U]) >> 16, G = (luma[Y]
// + g_of_u[U] + g_of_v[V]) >> 16, R = (luma[Y] + r_of_v[V]) >> 16, each clamped to 0-255.
struct YuvToRgbTables {
  const int32_t* luma;
  const int32_t* b_of_u;
  const int32_t* g_of_u;
  const int32_t* g_of_v;
  const int32_t* r_of_v;
  int luma_zero;  // the Y value of black: luma's x is Y minus this, the chroma's U or V minus 128
};

class YuvRgbArithmetic {
 public:
  // One table as arithmetic: entry i is 128 * high * x + low * x + round_up(x * fraction / 2^15)
  // + constant, with x = i - zero (round_up as the processor's rounding high multiply gives it).
  struct Term {
    int zero = 0;
    int16_t high = 0;
    int16_t low = 0;
    int16_t fraction = 0;
    int32_t constant = 0;
  };

  // The arithmetic giving every entry of every table, or nothing when none was found for one.
  static std::optional<YuvRgbArithmetic> Fit(const YuvToRgbTables& tables);
  // The term giving each entry of `table` with x = i - zero, or nothing.
  static std::optional<Term> FitTerm(const int32_t* table, int zero);

  // Pixels [0, end) of rows of Y, U and V to B G R A with A 255, 16 at a time with AVX2 (which
  // the caller checks the processor has); returns the pixels done.
  int BgraRow(const uint8_t* py, const uint8_t* pu, const uint8_t* pv, int w, uint8_t* row) const;
  // The same to B G R.
  int BgrRow(const uint8_t* py, const uint8_t* pu, const uint8_t* pv, int w, uint8_t* row) const;

 private:
  enum { kLuma, kBofU, kGofU, kGofV, kRofV, kTerms };
  Term terms_[kTerms];
};

}  // namespace avs
