// The length of MVDATA for the many differentials a motion search weighs: it depends only on
// the classes of the two components (or on an escape), so each pair of classes is measured once.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>

#include "codecs/vc1/entropy.h"

namespace vantrel::vc1 {

constexpr int kMaxMvClassMagnitude = 158;  // quarter pel; half-pel differentials end at 94
constexpr int kMaxHalfPelMvClassMagnitude = 94;

// The class of each differential magnitude, 0 to 5: the classes end at 0, 2, 6, 14, 30 and 158.
constexpr std::array<int8_t, kMaxMvClassMagnitude + 1> MvClasses() {
  constexpr int kUpper[6] = {0, 2, 6, 14, 30, kMaxMvClassMagnitude};
  std::array<int8_t, kMaxMvClassMagnitude + 1> classes{};
  int c = 0;
  for (int m = 0; m <= kMaxMvClassMagnitude; ++m) {
    while (m > kUpper[c])
      ++c;
    classes[m] = static_cast<int8_t>(c);
  }
  return classes;
}

inline constexpr std::array<int8_t, kMaxMvClassMagnitude + 1> kMvClasses = MvClasses();

// MvDataBits for one table, coefficient flag, precision and range.
class MvBitCounter {
 public:
  MvBitCounter(int table, bool hasCoefficients, bool quarterPel, const MvRange& range);

  int Bits(int dx, int dy) const {
    const int cx = Class(dx);
    const int cy = Class(dy);
    // A component beyond the classes escapes whatever the other one is.
    return cx < 0 || cy < 0 ? escape_ : pairs_[cx][cy];
  }

 private:
  int Class(int d) const {
    const int m = std::abs(d);
    return m <= (quarterPel_ ? kMaxMvClassMagnitude : kMaxHalfPelMvClassMagnitude) ? kMvClasses[m]
                                                                                   : -1;
  }

  bool quarterPel_;
  int escape_;
  int pairs_[6][6];  // the pair of the last classes is an escape too
};

}  // namespace vantrel::vc1
