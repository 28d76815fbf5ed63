#include "codecs/vc1/interlaced_mv_data.h"

#include <bit>
#include <cstdlib>

#include "codecs/vc1/interlaced_vlc_tables.h"

namespace vantrel::vc1 {

namespace {

constexpr int kMaxHorizontalClass = 8;
constexpr int kClassesPerRow = 9;  // horizontal classes 0-8 in each vertical row

int MaxVerticalClass(const InterlacedMvCode& code) {
  return code.twoReferences ? 6 : 7;
}

int EscapeSymbol(const InterlacedMvCode& code) {
  return code.twoReferences ? 125 : 71;
}

const VlcCode& Symbol(const InterlacedMvCode& code, int symbol) {
  return code.twoReferences ? kTwoRefMvData[code.table][symbol] : kOneRefMvData[code.table][symbol];
}

// Class c of the standard sizes holds the magnitudes 2^(c-1) .. 2^c - 1; of the extended
// sizes, 2^c - 1 .. 2^(c+1) - 2. Either is sent in c (+1 extended) bits with the sign last.
int SizeClass(int magnitude, bool extended) {
  const auto m = static_cast<unsigned>(magnitude);
  return extended ? std::bit_width(m + 1) - 1 : std::bit_width(m);
}

int ClassStart(int c, bool extended) {
  return extended ? (1 << c) - 1 : 1 << (c - 1);
}

struct Classes {
  int symbol;  // the escape when a component is beyond the classes
  int cx;
  int cy;
};

Classes Classify(const InterlacedMvCode& code, int dx, int dy, bool predictorFlag) {
  const Classes escape{EscapeSymbol(code), 0, 0};
  const int cx = SizeClass(std::abs(dx), (code.dmvRange & kDmvRangeHorizontal) != 0);
  const int cy = SizeClass(std::abs(dy), (code.dmvRange & kDmvRangeVertical) != 0);
  if (cx > kMaxHorizontalClass || cy > MaxVerticalClass(code))
    return escape;
  const int row = code.twoReferences ? 2 * cy + (predictorFlag ? 1 : 0) : cy;
  const int symbol = kClassesPerRow * row + cx - 1;
  return symbol < 0 ? escape : Classes{symbol, cx, cy};
}

void WriteComponent(BitWriter& out, int value, int c, bool extended) {
  if (c == 0)
    return;
  const int v = ((std::abs(value) - ClassStart(c, extended)) << 1) | (value < 0 ? 1 : 0);
  out.Put(static_cast<uint32_t>(v), c + (extended ? 1 : 0));
}

int ComponentBits(int c, bool extended) {
  return c == 0 ? 0 : c + (extended ? 1 : 0);
}

}  // namespace

void WriteDmvRange(BitWriter& out, int dmvRange) {
  // 0, 10, 110, 111
  if (dmvRange < 3)
    out.Put((1u << (dmvRange + 1)) - 2, dmvRange + 1);
  else
    out.Put(7, 3);
}

void WriteInterlacedMvData(BitWriter& out, const InterlacedMvCode& code, int dx, int dy,
                           bool predictorFlag) {
  const Classes c = Classify(code, dx, dy, predictorFlag);
  out.Put(Symbol(code, c.symbol));
  if (c.symbol == EscapeSymbol(code)) {
    const int kx = code.range.kx;
    const int ky = code.range.ky;
    // With two references the flag is the low bit of the vertical escape: the decoder reads
    // v and takes (v + (v & 1)) / 2 as the differential.
    const int y = code.twoReferences ? 2 * dy - (predictorFlag ? 1 : 0) : dy;
    out.Put(static_cast<uint32_t>(dx) & ((1u << kx) - 1), kx);
    out.Put(static_cast<uint32_t>(y) & ((1u << ky) - 1), ky);
    return;
  }
  WriteComponent(out, dx, c.cx, (code.dmvRange & kDmvRangeHorizontal) != 0);
  WriteComponent(out, dy, c.cy, (code.dmvRange & kDmvRangeVertical) != 0);
}

int InterlacedMvDataBits(const InterlacedMvCode& code, int dx, int dy, bool predictorFlag) {
  const Classes c = Classify(code, dx, dy, predictorFlag);
  const int bits = Symbol(code, c.symbol).length;
  if (c.symbol == EscapeSymbol(code))
    return bits + code.range.kx + code.range.ky;
  return bits + ComponentBits(c.cx, (code.dmvRange & kDmvRangeHorizontal) != 0) +
         ComponentBits(c.cy, (code.dmvRange & kDmvRangeVertical) != 0);
}

}  // namespace vantrel::vc1
