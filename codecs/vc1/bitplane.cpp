#include "codecs/vc1/bitplane.h"

#include <cstddef>

#include "codecs/vc1/vlc_tables.h"

namespace vantrel::vc1 {

namespace {

enum Imode { kRaw = 0, kRowSkip = 5, kColumnSkip = 6 };

struct View {
  const std::vector<uint8_t>& bits;
  int width;
  int height;
  int invert;
  int At(int x, int y) const { return bits[static_cast<size_t>(y) * width + x] ^ invert; }
};

int64_t SkipCost(const View& v, bool rows) {
  const int lines = rows ? v.height : v.width;
  const int length = rows ? v.width : v.height;
  int64_t bits = kImode[rows ? kRowSkip : kColumnSkip].length + 1;
  for (int i = 0; i < lines; ++i) {
    bool any = false;
    for (int j = 0; j < length && !any; ++j)
      any = (rows ? v.At(j, i) : v.At(i, j)) != 0;
    bits += 1 + (any ? length : 0);
  }
  return bits;
}

void WriteSkip(BitWriter& out, const View& v, bool rows) {
  out.PutBit(v.invert != 0);
  out.Put(kImode[rows ? kRowSkip : kColumnSkip]);
  const int lines = rows ? v.height : v.width;
  const int length = rows ? v.width : v.height;
  for (int i = 0; i < lines; ++i) {
    bool any = false;
    for (int j = 0; j < length && !any; ++j)
      any = (rows ? v.At(j, i) : v.At(i, j)) != 0;
    out.PutBit(any);
    if (!any)
      continue;
    for (int j = 0; j < length; ++j)
      out.PutBit((rows ? v.At(j, i) : v.At(i, j)) != 0);
  }
}

}  // namespace

bool WriteBitplane(BitWriter& out, const std::vector<uint8_t>& bits, int width, int height) {
  const int64_t rawCost = 1 + kImode[kRaw].length + static_cast<int64_t>(width) * height;
  int64_t best = rawCost;
  int bestInvert = 0;
  bool bestRows = false;
  bool raw = true;
  for (int invert = 0; invert < 2; ++invert) {
    const View v{bits, width, height, invert};
    for (bool rows : {true, false}) {
      const int64_t cost = SkipCost(v, rows);
      if (cost < best) {
        best = cost;
        bestInvert = invert;
        bestRows = rows;
        raw = false;
      }
    }
  }
  if (raw) {
    out.PutBit(false);  // INVERT, which raw planes ignore
    out.Put(kImode[kRaw]);
    return true;
  }
  WriteSkip(out, View{bits, width, height, bestInvert}, bestRows);
  return false;
}

}  // namespace vantrel::vc1
