#include "codecs/vc1/mv_bits.h"

#include <cstring>

namespace vantrel::vc1 {

namespace {

// The smallest magnitude of each class.
constexpr int kClassStart[6] = {0, 1, 3, 7, 15, 31};

// Lengths of every pair of classes, by table, coefficient flag and precision. Only an escape
// depends on the range, so any range will do here.
struct PairLengths {
  int bits[4][2][2][6][6];
  PairLengths() {
    for (int table = 0; table < 4; ++table) {
      for (int coefficients = 0; coefficients < 2; ++coefficients) {
        for (int quarterPel = 0; quarterPel < 2; ++quarterPel) {
          for (int cx = 0; cx < 6; ++cx) {
            for (int cy = 0; cy < 6; ++cy) {
              bits[table][coefficients][quarterPel][cx][cy] =
                  MvDataBits(table, kClassStart[cx], kClassStart[cy], coefficients != 0,
                             quarterPel != 0, MvRange{});
            }
          }
        }
      }
    }
  }
};

}  // namespace

MvBitCounter::MvBitCounter(int table, bool hasCoefficients, bool quarterPel, const MvRange& range)
    : quarterPel_(quarterPel) {
  static const PairLengths lengths;
  std::memcpy(pairs_, lengths.bits[table][hasCoefficients][quarterPel], sizeof(pairs_));
  // Past the last class of either precision.
  escape_ = MvDataBits(table, 0, 1 << 12, hasCoefficients, quarterPel, range);
  pairs_[5][5] = escape_;
}

}  // namespace vantrel::vc1
