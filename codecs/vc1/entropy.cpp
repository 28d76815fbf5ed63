/*
 * Writes transform coefficients, DC differences and motion vector differences as variable-length
 * codes, and counts their bits without writing. A block goes from a mask of its nonzero levels to
 * one run and level pair at a time, each sent as a regular code or in one of three escape modes.
 * Counting looks regular codes up in a table and sends the rest through the same writing code with
 * a counting BitWriter, so both agree. EscapeState remembers whether the field widths of the third
 * mode were sent, so calls that share one must come in stream order.
 */
#include "codecs/vc1/entropy.h"

#include <bit>
#include <cstdlib>

#include "codecs/vc1/ac_tables.h"
#include "codecs/vc1/mv_bits.h"

namespace vantrel::vc1 {

namespace {

constexpr int kDcEscape = 119;
constexpr int kRunBits = 6;
constexpr int kShortLevelBits = 11;  // sent as 000 + (11 - 8)
constexpr int kLongLevelBits = 8;    // sent as six zero bits

void WriteRegular(BitWriter& out, const AcCodingSet& cs, int symbol, bool negative) {
  const AcCode& c = cs.codes[symbol];
  out.Put(c.code, c.length);
  out.PutBit(negative);
}

// Escape modes 1 and 2 carry a regular symbol whose level or run is offset by the largest one
// the regular codes have.
int LevelEscapeSymbol(int set, int run, int level, bool last) {
  // The limit keeps run inside the delta table; -1 makes the caller try the next mode.
  const int limit = last ? 44 : 31;
  if (run >= limit)
    return -1;
  // If the delta is 3, a level of 5 is sent as the regular symbol of level 2.
  const int delta = last ? kLastDeltaLevel[set][run] : kDeltaLevel[set][run];
  return AcSymbol(set, run, level - delta, last);
}

int RunEscapeSymbol(int set, int run, int level, bool last) {
  const int limit = last ? 10 : 57;
  if (level >= limit)
    return -1;
  // The extra 1 lets the first run past the regular ones be sent as 0: with a delta of 4, run 5
  // becomes 0 and run 7 becomes 2.
  const int delta = last ? kLastDeltaRun[set][level] : kDeltaRun[set][level];
  return AcSymbol(set, run - delta - 1, level, last);
}

void WriteRunLevel(BitWriter& out, int set, int run, int level, bool last, EscapeState& escape) {
  const AcCodingSet& cs = kAcCodingSets[set];
  const int magnitude = std::abs(level);
  const bool negative = level < 0;
  int symbol = AcSymbol(set, run, magnitude, last);
  if (symbol >= 0) {
    WriteRegular(out, cs, symbol, negative);
    return;
  }
  // The last code of each set is the escape; it carries no sign of its own.
  const AcCode& esc = cs.codes[cs.size - 1];
  out.Put(esc.code, esc.length);
  if ((symbol = LevelEscapeSymbol(set, run, magnitude, last)) >= 0) {
    out.Put(1, 1);
    WriteRegular(out, cs, symbol, negative);
  } else if ((symbol = RunEscapeSymbol(set, run, magnitude, last)) >= 0) {
    out.Put(1, 2);
    WriteRegular(out, cs, symbol, negative);
  } else {
    // The modes are told apart by the prefixes 1, 01 and 00. Only this last one spells out run and
    // level, and only it touches the escape state.
    out.Put(0, 2);
    escape.Write(out, run, level, last);
  }
}

// Half-pel MVs have one bit less in the last class, which so ends at 94.
int MvClass(int magnitude, bool quarterPel) {
  if (magnitude > (quarterPel ? kMaxMvClassMagnitude : kMaxHalfPelMvClassMagnitude))
    return -1;
  return kMvClasses[magnitude];
}

constexpr int kMvOffset[6] = {0, 1, 3, 7, 15, 31};
constexpr int kMvBits[6] = {0, 2, 3, 4, 5, 8};

int MvComponentBits(int c, bool quarterPel) {
  return kMvBits[c] - (!quarterPel && c == 5);
}

void WriteMvComponent(BitWriter& out, int value, int c, bool quarterPel) {
  if (c == 0)
    return;
  // The sign is the lowest bit, below the distance from the start of the class. -5 in class 2,
  // which starts at 3, gives (5 - 3) * 2 + 1 = 5 in 3 bits.
  const int v = ((std::abs(value) - kMvOffset[c]) << 1) | (value < 0 ? 1 : 0);
  out.Put(static_cast<uint32_t>(v), MvComponentBits(c, quarterPel));
}

struct MvIndex {
  int index;  // 0 zero, 1-34 classes, 35 escape, 36 intra
  int cx;
  int cy;
};

MvIndex ClassifyMv(int dx, int dy, bool quarterPel) {
  if (dx == 0 && dy == 0)
    return {0, 0, 0};
  const int cx = MvClass(std::abs(dx), quarterPel);
  const int cy = MvClass(std::abs(dy), quarterPel);
  // Class 5 in both components would give 5 + 6 * 5 = 35, the number of the escape itself, so such
  // vectors are escaped as well.
  if (cx < 0 || cy < 0 || (cx == 5 && cy == 5))
    return {35, 0, 0};
  return {cx + 6 * cy, cx, cy};
}

}  // namespace

// The first call also sends the widths of level and run, between the last flag and the run; later
// calls leave them out. The magnitude must fit the level width, so it has to stay below 2048 with
// the short code and below 256 otherwise.
void EscapeState::Write(BitWriter& out, int run, int level, bool last) {
  out.PutBit(last);
  const int levelBits = shortLevelCode_ ? kShortLevelBits : kLongLevelBits;
  if (!sent_) {
    if (shortLevelCode_) {
      out.Put(0, 3);
      out.Put(kShortLevelBits - 8, 2);
    } else {
      out.Put(0, 6);
    }
    out.Put(kRunBits - 3, 2);
    sent_ = true;
  }
  out.Put(static_cast<uint32_t>(run), kRunBits);
  out.PutBit(level < 0);
  out.Put(static_cast<uint32_t>(std::abs(level)), levelBits);
}

void WriteDcDiff(BitWriter& out, int diff, bool chroma, int table, int quantizer) {
  const VlcCode* codes = kDcDiff[table][chroma ? 1 : 0];
  const int magnitude = std::abs(diff);
  // The two finest quantisers have larger differences, so m low bits travel beside the symbol.
  const int m = quantizer == 1 ? 2 : quantizer == 2 ? 1 : 0;
  if (magnitude == 0) {
    out.Put(codes[0]);
    return;
  }
  // For quantiser 1 and a difference of -6, m is 2 and biased is 6 + 3 = 9: symbol 9 >> 2 = 2,
  // extra bits 9 & 3 = 1, then the sign. The bias keeps magnitude 1 off symbol 0, which means no
  // difference.
  const int biased = magnitude + (1 << m) - 1;
  const int symbol = biased >> m;
  if (symbol >= kDcEscape) {
    out.Put(codes[kDcEscape]);
    // The escape carries the plain magnitude, not the biased one.
    out.Put(static_cast<uint32_t>(magnitude), 8 + m);
  } else {
    out.Put(codes[symbol]);
    if (m > 0)
      out.Put(static_cast<uint32_t>(biased & ((1 << m) - 1)), m);
  }
  out.PutBit(diff < 0);
}

bool HasCoefficients(const int16_t* levels, const uint8_t* scan, int start, int count) {
  for (int i = start; i < count; ++i) {
    if (levels[scan[i]] != 0)
      return true;
  }
  return false;
}

void WriteCoefficients(BitWriter& out, const int16_t* levels, const uint8_t* scan, int start,
                       int count, int set, EscapeState& escape) {
  // Most levels are zero: one pass marks the nonzero ones in scan order, and the runs are the
  // gaps between the marks.
  uint64_t nonzero = 0;
  // The mask has one bit per scan position, so count may be at most 64.
  for (int i = start; i < count; ++i)
    nonzero |= static_cast<uint64_t>(levels[scan[i]] != 0) << i;
  WriteCoefficientsAt(out, levels, scan, start, nonzero, set, escape);
}

void WriteCoefficientsAt(BitWriter& out, const int16_t* levels, const uint8_t* scan, int start,
                         uint64_t nonzero, int set, EscapeState& escape) {
  if (out.Counting()) {
    // Takes the table lookup instead of writing each code, with the same number of bits and the
    // same effect on `escape`.
    out.Count(CoefficientBitsAt(levels, scan, start, nonzero, set, escape));
    return;
  }
  int next = start;  // the scan position after the last level written
  // The lowest set bit is the next level, and an empty mask after clearing it marks the last one.
  // With start 1 and bits 1 and 4 set, the runs are 0 and 2. An empty mask writes nothing.
  while (nonzero != 0) {
    const int i = std::countr_zero(nonzero);
    nonzero &= nonzero - 1;
    WriteRunLevel(out, set, i - next, levels[scan[i]], nonzero == 0, escape);
    next = i + 1;
  }
}

namespace {

// [set][last][run][level]: the bits of a regular symbol with its sign, 0 where only an escape
// carries the pair.
class RegularBits {
 public:
  static constexpr int kRuns = 64;
  static constexpr int kLevels = 64;

  RegularBits() {
    for (int set = 0; set < 8; ++set) {
      for (int last = 0; last < 2; ++last) {
        for (int run = 0; run < kRuns; ++run) {
          // Level 0 is not a symbol; its entries stay 0.
          for (int level = 1; level < kLevels; ++level) {
            const int symbol = AcSymbol(set, run, level, last != 0);
            if (symbol >= 0)
              bits_[set][last][run][level] =
                  static_cast<uint8_t>(kAcCodingSets[set].codes[symbol].length + 1);
          }
        }
      }
    }
  }
  int Of(int set, int run, int magnitude, bool last) const {
    // Magnitudes past the table also return 0 and so take the slow path; run is not checked and
    // must be below 64.
    return magnitude < kLevels ? bits_[set][last][run][magnitude] : 0;
  }

 private:
  uint8_t bits_[8][2][kRuns][kLevels] = {};
};

const RegularBits& Regular() {
  // Built on first use; the language makes other threads wait until it is complete.
  static const RegularBits regular;
  return regular;
}

}  // namespace

int RunLevelBits(int set, int run, int level, bool last, bool shortLevelCode) {
  const int fast = Regular().Of(set, run, std::abs(level), last);
  if (fast > 0)
    return fast;
  BitWriter counter = BitWriter::Counter();
  EscapeState escape(shortLevelCode);
  // Prices an escape as if the field widths had been sent already, so the result does not depend
  // on what was coded before.
  escape.MarkSent();
  WriteRunLevel(counter, set, run, level, last, escape);
  return static_cast<int>(counter.BitCount());
}

int CoefficientBitsAt(const int16_t* levels, const uint8_t* scan, int start, uint64_t nonzero,
                      int set, EscapeState& escape) {
  const RegularBits& regular = Regular();
  int bits = 0;
  int next = start;
  while (nonzero != 0) {
    const int i = std::countr_zero(nonzero);
    nonzero &= nonzero - 1;
    const int level = levels[scan[i]];
    const bool last = nonzero == 0;
    const int run = i - next;
    const int fast = regular.Of(set, run, std::abs(level), last);
    if (fast > 0) {
      bits += fast;
    } else {
      BitWriter counter = BitWriter::Counter();
      // Uses the caller's state, so the first escape of the third mode is charged for the widths
      // and then marked as sent. Counting and later writing the same block therefore need separate
      // states.
      WriteRunLevel(counter, set, run, level, last, escape);
      bits += static_cast<int>(counter.BitCount());
    }
    next = i + 1;
  }
  return bits;
}

void WriteMvData(BitWriter& out, int table, int dx, int dy, bool intra, bool hasCoefficients,
                 bool quarterPel, const MvRange& range) {
  // The table holds 37 further entries for macroblocks with coefficients.
  const int more = hasCoefficients ? 37 : 0;
  if (intra) {
    out.Put(kMvDiff[table][36 + more - 1]);
    return;
  }
  const MvIndex mv = ClassifyMv(dx, dy, quarterPel);
  // Entries start at index 1. A zero vector without coefficients has no code and must not be
  // passed here; MvDataBits counts it as 0 bits.
  out.Put(kMvDiff[table][mv.index + more - 1]);
  if (mv.index == 35) {
    const int bx = range.kx - 1 + (quarterPel ? 1 : 0);
    const int by = range.ky - 1 + (quarterPel ? 1 : 0);
    // The mask keeps the low bits of the two's complement value: -3 in 8 bits is sent as 253.
    out.Put(static_cast<uint32_t>(dx) & ((1u << bx) - 1), bx);
    out.Put(static_cast<uint32_t>(dy) & ((1u << by) - 1), by);
  } else {
    WriteMvComponent(out, dx, mv.cx, quarterPel);
    WriteMvComponent(out, dy, mv.cy, quarterPel);
  }
}

int MvDataBits(int table, int dx, int dy, bool hasCoefficients, bool quarterPel,
               const MvRange& range) {
  const int more = hasCoefficients ? 37 : 0;
  const MvIndex mv = ClassifyMv(dx, dy, quarterPel);
  if (mv.index == 0 && !hasCoefficients)
    return 0;
  int bits = kMvDiff[table][mv.index + more - 1].length;
  if (mv.index == 35) {
    // The sum of the two component widths WriteMvData uses, and must change together with them.
    return bits + range.kx + range.ky - 2 + (quarterPel ? 2 : 0);
  }
  if (mv.cx > 0)
    bits += MvComponentBits(mv.cx, quarterPel);
  if (mv.cy > 0)
    bits += MvComponentBits(mv.cy, quarterPel);
  return bits;
}

}  // namespace vantrel::vc1
