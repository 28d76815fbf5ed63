// The MVDATA of interlaced pictures read back by a reader written from the decoding rules:
// every differential in and beyond the size classes, with one and two references, every
// DMVRANGE and escape size; the code tables checked as prefix codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "codecs/vc1/bit_writer.h"
#include "codecs/vc1/interlaced_mv_data.h"
#include "codecs/vc1/interlaced_vlc_tables.h"

namespace {

using vantrel::vc1::BitWriter;
using vantrel::vc1::InterlacedMvCode;
using vantrel::vc1::VlcCode;

// Codes by (length, code), for reading one table's symbols.
class CodeIndex {
 public:
  // The symbol is the code's position in the table, which is what the reader's arithmetic on rows
  // and columns relies on.
  CodeIndex(const VlcCode* codes, int count) {
    for (int s = 0; s < count; ++s)
      symbols_[Key(codes[s].length, codes[s].code)] = s;
  }
  int Find(int length, uint32_t code) const {
    const auto it = symbols_.find(Key(length, code));
    return it == symbols_.end() ? -1 : it->second;
  }

 private:
  static uint64_t Key(int length, uint32_t code) {
    // The length is part of the key because 0 and 00 are different codes with the same value.
    return (static_cast<uint64_t>(length) << 32) | code;
  }
  std::unordered_map<uint64_t, int> symbols_;
};

class BitReader {
 public:
  // Keeps a reference, so the bytes must outlive the reader.
  explicit BitReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  uint32_t Get(int bits) {
    uint32_t v = 0;
    for (int i = 0; i < bits; ++i) {
      const int byte = position_ >> 3;
      // Bits come most significant first. Past the end they read as zero while the position still
      // advances, so an overrun shows up when the position is compared with the written length.
      const int bit =
          byte < static_cast<int>(bytes_.size()) ? (bytes_[byte] >> (7 - (position_ & 7))) & 1 : 0;
      v = (v << 1) | static_cast<uint32_t>(bit);
      ++position_;
    }
    return v;
  }
  // The symbol whose code comes next; -1 if none matches.
  int Symbol(const CodeIndex& codes) {
    uint32_t code = 0;
    // Grows the code bit by bit; in a prefix code the first match is the only one possible.
    for (int length = 1; length <= 32; ++length) {
      code = (code << 1) | Get(1);
      const int s = codes.Find(length, code);
      if (s >= 0)
        return s;
    }
    return -1;
  }
  int position() const { return position_; }

 private:
  const std::vector<uint8_t>& bytes_;
  int position_ = 0;
};

// Builds the lookups once, on first use: the four one-reference tables take places 0 to 3 and the
// eight two-reference ones 4 to 11.
const CodeIndex& Index(const InterlacedMvCode& code) {
  static const std::vector<CodeIndex> indexes = [] {
    std::vector<CodeIndex> v;
    for (int t = 0; t < 4; ++t)
      v.emplace_back(vantrel::vc1::kOneRefMvData[t], 72);
    for (int t = 0; t < 8; ++t)
      v.emplace_back(vantrel::vc1::kTwoRefMvData[t], 126);
    return v;
  }();
  return indexes[(code.twoReferences ? 4 : 0) + code.table];
}

struct Decoded {
  int dx;
  int dy;
  bool flag;
  bool escape;
};

// Class c of the standard sizes starts at 2^(c-1) with c bits; extended, at 2^c - 1 with c+1.
int ReadComponent(BitReader& in, int c, bool extended) {
  if (c == 0)
    return 0;
  const int start = extended ? (1 << c) - 1 : 1 << (c - 1);
  const uint32_t v = in.Get(c + (extended ? 1 : 0));
  // The lowest bit is the sign and the others the offset. Class 3 covers 4 to 7 in the standard
  // sizes and 7 to 14 in the extended ones; class 1 in the standard sizes is a sign bit alone.
  const int magnitude = start + static_cast<int>(v >> 1);
  return (v & 1) ? -magnitude : magnitude;
}

Decoded Read(BitReader& in, const InterlacedMvCode& code) {
  // The escape is the last symbol of each table, after 71 ordinary ones with one reference or 125
  // with two.
  const int escape = code.twoReferences ? 125 : 71;
  const int symbol = in.Symbol(Index(code));
  EXPECT_GE(symbol, 0);
  if (symbol == escape) {
    const int dx = static_cast<int>(in.Get(code.range.kx));
    int dy = static_cast<int>(in.Get(code.range.ky));
    bool flag = false;
    if (code.twoReferences) {
      flag = (dy & 1) != 0;
      // The flag shares the vertical field as its lowest bit, and rounding up undoes that: 6 gives
      // dy 3 without the flag, 7 gives dy 4 with it.
      dy = (dy + (dy & 1)) >> 1;
    }
    return {dx, dy, flag, true};
  }
  // Symbols count through rows of nine horizontal classes, shifted by one because a zero
  // differential without the flag has no symbol. With two references, symbol 12 becomes 13:
  // horizontal class 4 and row 1, so the flag is set and the vertical class is 0.
  const int cx = (symbol + 1) % 9;
  int row = (symbol + 1) / 9;
  bool flag = false;
  if (code.twoReferences) {
    flag = (row & 1) != 0;
    row >>= 1;
  }
  const int dx = ReadComponent(in, cx, (code.dmvRange & 1) != 0);
  const int dy = ReadComponent(in, row, (code.dmvRange & 2) != 0);
  return {dx, dy, flag, false};
}

int Wrap(int v, int bits) {
  // Keeps the low bits, so values equal modulo 2^bits compare equal: -1 and 511 are the same in 9
  // bits.
  return v & ((1 << bits) - 1);
}

// Both sides of every class edge, standard and extended, both signs, and far beyond.
std::vector<int> Differentials() {
  std::vector<int> v = {0, 1, -1, 700, -1025, 2047, -4096};
  for (int c = 1; c <= 9; ++c) {
    // For class 3 the edges are 4, where the standard class starts, 7, where it ends and the
    // extended one starts, and 14, where the extended one ends.
    for (const int edge : {1 << (c - 1), (1 << c) - 1, (1 << (c + 1)) - 2}) {
      for (const int d : {edge - 1, edge, edge + 1}) {
        v.push_back(d);
        v.push_back(-d);
      }
    }
  }
  return v;
}

struct CodeCase {
  bool twoReferences;
  int tables;
  int kx;
  int ky;
};

TEST(InterlacedMvData, EveryDifferentialReadsBackWithItsLength) {
  const std::vector<int> values = Differentials();
  // Every pair with the first table; the symbols of the others are reached with fewer.
  const std::vector<int> someValues = {0, 1, -2, 3, -8, 63, 127, -128, 254, 255, -511, 2047};
  const CodeCase cases[] = {
      {false, 4, 9, 8}, {true, 8, 9, 8}, {false, 4, 13, 11}, {true, 8, 12, 10}};
  for (const CodeCase& c : cases) {
    for (int table = 0; table < c.tables; ++table) {
      for (int dmvRange = 0; dmvRange < 4; ++dmvRange) {
        InterlacedMvCode code;
        code.table = table;
        code.twoReferences = c.twoReferences;
        code.dmvRange = dmvRange;
        code.range.kx = c.kx;
        code.range.ky = c.ky;
        // The vertical differential of two references wraps one bit sooner.
        const int yBits = c.twoReferences ? c.ky - 1 : c.ky;
        for (const bool flag : {false, true}) {
          // With one reference the code has no place for the flag.
          if (flag && !c.twoReferences)
            continue;
          for (const int dx : values) {
            for (const int dy : table == 0 ? values : someValues) {
              BitWriter out;
              vantrel::vc1::WriteInterlacedMvData(out, code, dx, dy, flag);
              // Counted before Finish, so it covers the MVDATA alone and can be held against both
              // the predicted size and the reader's position.
              const int64_t length = out.BitCount();
              ASSERT_EQ(length, vantrel::vc1::InterlacedMvDataBits(code, dx, dy, flag))
                  << dx << "," << dy << " dmvrange " << dmvRange;
              const std::vector<uint8_t> bytes = out.Finish();
              BitReader in(bytes);
              const Decoded d = Read(in, code);
              ASSERT_EQ(in.position(), length) << dx << "," << dy << " dmvrange " << dmvRange;
              EXPECT_EQ(d.flag, flag) << dx << "," << dy;
              if (d.escape) {
                // An escape sends the raw field without a sign, so only equality after wrapping
                // can be asked for; class-coded values must come back exactly.
                EXPECT_EQ(Wrap(d.dx, c.kx), Wrap(dx, c.kx)) << dx << "," << dy;
                EXPECT_EQ(Wrap(d.dy, yBits), Wrap(dy, yBits)) << dx << "," << dy;
              } else {
                EXPECT_EQ(d.dx, dx);
                EXPECT_EQ(d.dy, dy);
              }
            }
          }
        }
      }
    }
  }
}

TEST(InterlacedMvData, EscapesOnlyBeyondTheClasses) {
  struct Row {
    bool twoReferences;
    int dmvRange;
    int dx;
    int dy;
    bool flag;
    bool escape;
  };
  // The rows sit on either side of each limit: 255 by 127 with one reference, 510 by 254 extended,
  // and 63 or 126 vertically with two. The last three show that a zero differential needs an
  // escape unless the flag is set.
  const Row rows[] = {
      {false, 0, 255, 127, false, false}, {false, 0, 256, 0, false, true},
      {false, 0, 0, 128, false, true},    {false, 1, 510, 0, false, false},
      {false, 1, 511, 0, false, true},    {false, 2, 0, 254, false, false},
      {false, 2, 0, 255, false, true},    {false, 3, -510, -254, false, false},
      {true, 0, 0, 63, false, false},     {true, 0, 0, 64, false, true},
      {true, 2, 0, -126, true, false},    {true, 2, 0, 127, true, true},
      {false, 0, 0, 0, false, true},      {true, 0, 0, 0, false, true},
      {true, 0, 0, 0, true, false},
  };
  for (const Row& r : rows) {
    InterlacedMvCode code;
    code.twoReferences = r.twoReferences;
    code.dmvRange = r.dmvRange;
    BitWriter out;
    vantrel::vc1::WriteInterlacedMvData(out, code, r.dx, r.dy, r.flag);
    const std::vector<uint8_t> bytes = out.Finish();
    BitReader in(bytes);
    EXPECT_EQ(Read(in, code).escape, r.escape) << r.dx << "," << r.dy << " dmvrange " << r.dmvRange;
  }
}

TEST(InterlacedMvData, DmvRangeCodes) {
  const char* expected[] = {"0", "10", "110", "111"};
  for (int v = 0; v < 4; ++v) {
    BitWriter out;
    vantrel::vc1::WriteDmvRange(out, v);
    const int length = static_cast<int>(std::strlen(expected[v]));
    EXPECT_EQ(out.BitCount(), length);
    const std::vector<uint8_t> bytes = out.Finish();
    BitReader in(bytes);
    std::string bits;
    for (int i = 0; i < length; ++i)
      bits += in.Get(1) ? '1' : '0';
    EXPECT_EQ(bits, expected[v]);
  }
}

// Every table a prefix code: no code starts another, and the lengths fill the code space.
void ExpectPrefixCode(const VlcCode* codes, int count, const std::string& name) {
  // Each code takes up 2^-length of the code space: lengths 1, 2, 3 and 3 give 1/2 + 1/4 + 1/8 +
  // 1/8 = 1. Less than 1 would leave bit patterns that decode to nothing.
  double kraft = 0;
  for (int i = 0; i < count; ++i) {
    kraft += 1.0 / static_cast<double>(1ull << codes[i].length);
    for (int j = 0; j < count; ++j) {
      // Only codes at least as long can start with this one. Equal lengths stay in, so duplicates
      // are caught as well.
      if (i == j || codes[j].length < codes[i].length)
        continue;
      const uint32_t head = codes[j].code >> (codes[j].length - codes[i].length);
      EXPECT_NE(head, codes[i].code) << name << ": " << i << " starts " << j;
    }
  }
  EXPECT_DOUBLE_EQ(kraft, 1.0) << name;
}

TEST(InterlacedVlcTables, ArePrefixCodes) {
  using namespace vantrel::vc1;
  for (int t = 0; t < 4; ++t) {
    const std::string n = std::to_string(t);
    ExpectPrefixCode(kOneRefMvData[t], 72, "one-reference MVDATA " + n);
    ExpectPrefixCode(kInterlacedFrameMbMode4Mv[t], 15, "4MV MBMODE " + n);
    ExpectPrefixCode(kInterlacedFrameMbMode[t], 9, "MBMODE " + n);
    ExpectPrefixCode(kTwoMvBlockPattern[t], 4, "2MVBP " + n);
    ExpectPrefixCode(kFourMvBlockPattern[t], 16, "4MVBP " + n);
  }
  // These tables come in sets of eight, unlike the sets of four above.
  for (int t = 0; t < 8; ++t) {
    const std::string n = std::to_string(t);
    ExpectPrefixCode(kTwoRefMvData[t], 126, "two-reference MVDATA " + n);
    ExpectPrefixCode(kFieldMbModeMixed[t], 8, "field mixed MBMODE " + n);
    ExpectPrefixCode(kFieldMbMode1Mv[t], 6, "field 1MV MBMODE " + n);
    ExpectPrefixCode(kInterlacedCbpcy[t], 63, "interlaced CBPCY " + n);
  }
}

}  // namespace
