/*
 * Looks a fraction up in a table for its code and 1/256 factor, and scales the anchor's MVs by
 * that factor into direct MVs.
 */
#include "codecs/vc1/b_fraction.h"

#include <iterator>
#include <numeric>

namespace vantrel::vc1 {

namespace {

struct Entry {
  int num;
  int den;
  // A multiple of the rounded 256 / den, so 5/6 is 5 * 43 = 215.
  int scale;
};

// In code order: the first seven have 3-bit codes 0-6, the rest 7-bit codes from 0x70.
constexpr Entry kFractions[] = {
    {1, 2, 128}, {1, 3, 85},  {2, 3, 170}, {1, 4, 64},  {3, 4, 192}, {1, 5, 51},  {2, 5, 102},
    {3, 5, 153}, {4, 5, 204}, {1, 6, 43},  {5, 6, 215}, {1, 7, 37},  {2, 7, 74},  {3, 7, 111},
    {4, 7, 148}, {5, 7, 185}, {6, 7, 222}, {1, 8, 32},  {3, 8, 96},  {5, 8, 160}, {7, 8, 224},
};
constexpr int kShortCodes = 7;

}  // namespace

BFraction BFractionOf(int num, int den) {
  const int g = std::gcd(num, den);
  num /= g;
  den /= g;
  for (int i = 0; i < static_cast<int>(std::size(kFractions)); ++i) {
    if (kFractions[i].num != num || kFractions[i].den != den)
      continue;
    BFraction f;
    f.scale = kFractions[i].scale;
    // 1/8 sits at index 17 and becomes 0x70 + 17 - 7 = 0x7A.
    f.code = i < kShortCodes ? VlcCode{static_cast<uint32_t>(i), 3}
                             : VlcCode{static_cast<uint32_t>(0x70 + i - kShortCodes), 7};
    return f;
  }
  return BFraction{{0, 3}, 128};  // 1/2
}

int ScaleDirectMv(int v, int fraction, bool backward, bool quarterPel) {
  const int n = backward ? fraction - 256 : fraction;
  // Half-pel results stay even: v = 10 at fraction 128 gives 4 forward and -6 backward.
  if (!quarterPel)
    return 2 * ((v * n + 255) >> 9);
  return (v * n + 128) >> 8;
}

}  // namespace vantrel::vc1
