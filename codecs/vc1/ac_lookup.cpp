/*
 * Inverts the code sets into one flat table, so that the encoder finds the symbol of a run and
 * level with a single read. The first call of AcSymbol builds the table; slots that no code fills
 * stay at -1.
 */
#include <cstddef>
#include <vector>

#include "codecs/vc1/ac_tables.h"

namespace vantrel::vc1 {

namespace {

constexpr int kMaxRun = 64;
constexpr int kMaxLevel = 64;

// [set][last][run][level] -> symbol, built once from the code sets.
struct AcIndex {
  std::vector<int16_t> symbols;
  AcIndex() : symbols(8 * 2 * kMaxRun * kMaxLevel, -1) {
    for (int set = 0; set < 8; ++set) {
      const AcCodingSet& cs = kAcCodingSets[set];
      // The last symbol is the escape, which stands for no run and level of its own.
      for (int sym = 0; sym < cs.size - 1; ++sym) {
        const AcCode& c = cs.codes[sym];
        const int last = sym >= cs.lastStart ? 1 : 0;
        symbols[Slot(set, last, c.run, c.level)] = static_cast<int16_t>(sym);
      }
    }
  }
  static size_t Slot(int set, int last, int run, int level) {
    // Set 1, last 0, run 2, level 3 gives ((1 * 2 + 0) * 64 + 2) * 64 + 3 = 8323.
    return ((static_cast<size_t>(set) * 2 + last) * kMaxRun + run) * kMaxLevel + level;
  }
};

}  // namespace

int AcSymbol(int set, int run, int level, bool last) {
  static const AcIndex index;
  if (run < 0 || run >= kMaxRun || level <= 0 || level >= kMaxLevel) {
    return -1;
  }
  return index.symbols[AcIndex::Slot(set, last ? 1 : 0, run, level)];
}

}  // namespace vantrel::vc1
