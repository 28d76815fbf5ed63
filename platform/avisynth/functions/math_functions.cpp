// Numeric script functions: trigonometry, logarithms, Sign, Frac, Fmod, MulDiv, Rand, Spline,
// the continued-fraction helpers and the bit functions.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/avisynth/error.h"
#include "platform/avisynth/functions/functions.h"

namespace avs {

namespace {

using Unary = double (*)(double);

// The function pointer is captured by value, so one wrapper serves all the one-argument functions;
// lambdas without captures convert to Unary.
void AddFloat(FunctionTable& t, const char* name, Unary f) {
  t.Add(name, "f", [f](const Arguments& a, Environment&) { return Value(f(a[0].AsFloat())); });
}

// Natural cubic spline (or polyline) through the points, evaluated at x.
double SplineAt(double x, const std::vector<double>& xs, const std::vector<double>& ys,
                bool cubic) {
  // Needs at least two points with strictly increasing xs, which the Spline function checks before
  // calling; equal neighbours would make h zero.
  const size_t n = xs.size();
  size_t k = 0;
  // Finds the segment k to k + 1 that holds x. The bound keeps k + 1 a valid index, so an x before
  // the first point or past the last one is extrapolated from the first or last segment.
  while (k + 2 < n && x > xs[k + 1])
    ++k;
  const double h = xs[k + 1] - xs[k];
  const double t = (x - xs[k]) / h;
  // Two points have no inner point to bend at, so they give a straight line even when cubic is
  // asked for.
  if (!cubic || n < 3)
    return ys[k] + (ys[k + 1] - ys[k]) * t;
  // Second derivatives by the tridiagonal system of the natural spline.
  std::vector<double> m(n, 0), c(n, 0), d(n, 0);
  // Forward sweep over the inner points. The end entries of m, c and d stay 0, which is the
  // natural condition of no curvature at the ends and also lets i = 1 read index 0.
  for (size_t i = 1; i + 1 < n; ++i) {
    const double h0 = xs[i] - xs[i - 1], h1 = xs[i + 1] - xs[i];
    const double rhs = 6 * ((ys[i + 1] - ys[i]) / h1 - (ys[i] - ys[i - 1]) / h0);
    const double diag = 2 * (h0 + h1) - h0 * c[i - 1];
    c[i] = h1 / diag;
    d[i] = (rhs - h0 * d[i - 1]) / diag;
  }
  // Back substitution, from the last inner point to the first. n is at least 3 here, so n - 2 does
  // not wrap, and m[n - 1] is the zero of the far end.
  for (size_t i = n - 2; i >= 1; --i)
    m[i] = d[i] - c[i] * m[i + 1];
  // For the points (0,0), (1,1), (2,0) and x = 0.5, the middle m is -3, and the line value 0.5
  // gains 0.1875 to give 0.6875.
  const double a = 1 - t;
  return a * ys[k] + t * ys[k + 1] +
         ((a * a * a - a) * m[k] + (t * t * t - t) * m[k + 1]) * h * h / 6;
}

// The last convergent p/q of f whose denominator is at most `limit` (0: no limit but int range),
// so that Pi with 5000 gives 355/113 and with 50 gives 22/7.
std::pair<int64_t, int64_t> Continued(double f, int64_t limit) {
  const int64_t max_q = limit > 0 ? limit : INT32_MAX;
  // The customary seeds 0/1 and 1/0 let the first round produce floor(f)/1 without a special case.
  int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  double x = f;
  for (int i = 0; i < 64; ++i) {
    const double whole = std::floor(x);
    // Checked before the cast, since converting a double outside the int64 range is undefined.
    if (std::abs(whole) > 4e18)
      break;
    const auto a = static_cast<int64_t>(whole);
    // Each new convergent is the whole part times the last one plus the one before. Pi runs 3/1,
    // 22/7, 333/106, 355/113; a limit of 50 stops at 106 and keeps 22/7.
    const int64_t p2 = a * p1 + p0, q2 = a * q1 + q0;
    if (q2 > max_q || std::abs(p2) > INT32_MAX)
      break;
    p0 = p1, q0 = q1, p1 = p2, q1 = q2;
    // An x without a fraction means f has been reached exactly, and going on would divide by zero
    // below. The second test stops once the quotient agrees to about double precision, before
    // rounding noise adds terms.
    if (x == whole || std::abs(f - double(p1) / double(q1)) < 1e-15 * std::abs(f))
      break;
    // The floor leaves a remainder from 0 up to 1 for negative input too, so the denominators stay
    // positive: -2.5 gives -3/1, then -5/2.
    x = 1 / (x - whole);
  }
  return {p1, q1};
}

// Tells the two overloads apart by their values: a float first, or nothing second, means a number
// with an optional limit; otherwise the first two arguments are a fraction and the limit is third.
std::pair<int64_t, int64_t> ContinuedOf(const Arguments& a) {
  if (a[1].IsVoid() || a[0].IsFloat())
    return Continued(a[0].AsFloat(), a[1].IntOr(0));
  return Continued(double(a[0].AsInt()) / a[1].AsInt(), a[2].IntOr(0));
}

uint32_t U(const Value& v) {
  return static_cast<uint32_t>(v.AsInt());
}
Value I(uint32_t v) {
  return Value(static_cast<int>(v));
}

// Shift counts and bit numbers are masked with 31, since shifting a 32-bit value by 32 or more is
// undefined; a count of 33 therefore acts as 1. In the rotations the opposite shift is masked once
// more, so that a count of 0 shifts by 0 both ways and returns the value unchanged.
void RegisterBits(FunctionTable& t) {
  using Binary = uint32_t (*)(uint32_t, uint32_t);
  const struct {
    std::vector<const char*> names;
    Binary f;
  } kBinary[] = {
      {{"BitAnd"}, [](uint32_t a, uint32_t b) { return a & b; }},
      {{"BitOr"}, [](uint32_t a, uint32_t b) { return a | b; }},
      {{"BitXor"}, [](uint32_t a, uint32_t b) { return a ^ b; }},
      {{"BitLShift", "BitShl", "BitSal"}, [](uint32_t a, uint32_t n) { return a << (n & 31); }},
      {{"BitRShiftA", "BitRShiftS", "BitSar"},
       [](uint32_t a, uint32_t n) { return uint32_t(int32_t(a) >> (n & 31)); }},
      {{"BitRShiftL", "BitRShiftU", "BitShr"},
       [](uint32_t a, uint32_t n) { return a >> (n & 31); }},
      {{"BitLRotate", "BitRol"},
       [](uint32_t a, uint32_t n) { return (a << (n & 31)) | (a >> ((32 - (n & 31)) & 31)); }},
      {{"BitRRotate", "BitRor"},
       [](uint32_t a, uint32_t n) { return (a >> (n & 31)) | (a << ((32 - (n & 31)) & 31)); }},
      {{"BitSet"}, [](uint32_t a, uint32_t n) { return a | (1u << (n & 31)); }},
      {{"BitClear", "BitClr"}, [](uint32_t a, uint32_t n) { return a & ~(1u << (n & 31)); }},
      {{"BitChange", "BitChg"}, [](uint32_t a, uint32_t n) { return a ^ (1u << (n & 31)); }},
  };
  for (const auto& row : kBinary) {
    for (const char* name : row.names) {
      // Copied out of the row because the table is a local that is gone when scripts make their
      // calls.
      Binary f = row.f;
      t.Add(name, "ii", [f](const Arguments& a, Environment&) { return I(f(U(a[0]), U(a[1]))); });
    }
  }
  t.Add("BitNot", "i", [](const Arguments& a, Environment&) { return I(~U(a[0])); });
  for (const char* name : {"BitTest", "BitTst"}) {
    t.Add(name, "ii", [](const Arguments& a, Environment&) {
      return Value(((U(a[0]) >> (U(a[1]) & 31)) & 1) != 0);
    });
  }
}

}  // namespace

void RegisterMathFunctions(FunctionTable& t) {
  // These pass straight to the C library, so an argument outside a function's domain, such as
  // Log(-1), gives NaN rather than a script error.
  AddFloat(t, "Sin", [](double x) { return std::sin(x); });
  AddFloat(t, "Cos", [](double x) { return std::cos(x); });
  AddFloat(t, "Tan", [](double x) { return std::tan(x); });
  AddFloat(t, "Asin", [](double x) { return std::asin(x); });
  AddFloat(t, "Acos", [](double x) { return std::acos(x); });
  AddFloat(t, "Atan", [](double x) { return std::atan(x); });
  AddFloat(t, "Sinh", [](double x) { return std::sinh(x); });
  AddFloat(t, "Cosh", [](double x) { return std::cosh(x); });
  AddFloat(t, "Tanh", [](double x) { return std::tanh(x); });
  AddFloat(t, "Exp", [](double x) { return std::exp(x); });
  AddFloat(t, "Log", [](double x) { return std::log(x); });
  AddFloat(t, "Log10", [](double x) { return std::log10(x); });
  // Cutting towards zero keeps the sign of the argument: -1.25 gives -0.25.
  AddFloat(t, "Frac", [](double x) { return x - std::trunc(x); });
  t.Add("Atan2", "ff", [](const Arguments& a, Environment&) {
    return Value(std::atan2(a[0].AsFloat(), a[1].AsFloat()));
  });
  t.Add("Fmod", "ff", [](const Arguments& a, Environment&) {
    // The result takes the sign of the first operand: -5.5 and 2 give -1.5.
    return Value(std::fmod(a[0].AsFloat(), a[1].AsFloat()));
  });
  t.Add("Sign", "f", [](const Arguments& a, Environment&) {
    const double x = a[0].AsFloat();
    return Value(x > 0 ? 1 : x < 0 ? -1 : 0);
  });
  t.Add("MulDiv", "iii", [](const Arguments& a, Environment&) {
    const int64_t d = a[2].AsInt();
    if (d == 0)
      throw Error("MulDiv: division by zero");
    // The product is formed in 64 bits, so it can't overflow before the division. For positive
    // values, adding half the divisor rounds to nearest: 7 * 3 / 2 is (21 + 1) / 2 = 11.
    const int64_t r = (int64_t{a[0].AsInt()} * a[1].AsInt() + d / 2) / d;
    // A quotient too large for an int keeps its low 32 bits.
    return Value(static_cast<int>(static_cast<uint32_t>(r)));
  });
  t.Add("Rand", "[max]i[scale]b[seed]b", [](const Arguments& a, Environment&) {
    // One generator per process: the same sequence on every run unless seeded from the clock.
    static std::minstd_rand generator(1);
    // Reseeding changes the shared generator, so later calls without the seed flag continue from
    // the new state.
    if (a[2].BoolOr(false))
      generator.seed(
          static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const int64_t max = a[0].IntOr(32768);
    if (max == 0)
      return Value(0);
    const int64_t r = generator() % 32768;
    // A remainder can't reach past 32767, so larger ranges are stretched by default: r = 20000
    // with max = 100000 gives 61035. Smaller ones take the remainder: r = 20000 with max = 6 gives
    // 2.
    const bool scale = a[1].BoolOr(std::abs(max) > 32768);
    if (scale)
      return Value(static_cast<int>(r * max / 32768));
    // A negative max gives values from 0 down to max + 1.
    return Value(static_cast<int>(max > 0 ? r % max : -(r % -max)));
  });
  t.Add("Spline", "ff+[cubic]b", [](const Arguments& a, Environment&) {
    const ValueArray& pts = a[1].AsArray();
    // The x, y pairs arrive as one flat array, so an odd count means a y is missing.
    if (pts.size() < 4 || pts.size() % 2 != 0)
      throw Error("Spline: need at least two x, y pairs");
    std::vector<double> xs, ys;
    for (size_t i = 0; i < pts.size(); i += 2) {
      xs.push_back(pts[i].AsFloat());
      ys.push_back(pts[i + 1].AsFloat());
      // Strict order also refuses a repeated x, which SplineAt would turn into a division by zero.
      if (xs.size() > 1 && xs.back() <= xs[xs.size() - 2])
        throw Error("Spline: the x values must increase");
    }
    return Value(SplineAt(a[0].AsFloat(), xs, ys, a[2].BoolOr(true)));
  });
  for (bool numerator : {true, false}) {
    const char* name = numerator ? "ContinuedNumerator" : "ContinuedDenominator";
    auto part = [numerator](const Arguments& a, Environment&) {
      auto [p, q] = ContinuedOf(a);
      return Value(static_cast<int>(numerator ? p : q));
    };
    // Two plain integers fit this form and are read as a fraction, so a limit for a whole number
    // has to be passed by name.
    t.Add(name, "ii[limit]i", part);
    t.Add(name, "f[limit]i", part);
  }
  RegisterBits(t);
}

}  // namespace avs
