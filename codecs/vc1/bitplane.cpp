#include "codecs/vc1/bitplane.h"

#include <cstddef>

#include "codecs/vc1/vlc_tables.h"

namespace vantrel::vc1 {

namespace {

enum Imode {
  kRaw = 0,
  kPairs = 1,
  kPairsDifferential = 2,
  kTiles = 3,
  kTilesDifferential = 4,
  kRowSkip = 5,
  kColumnSkip = 6,
};

// The bits a mode codes: the plane itself, inverted, or its differential.
struct Coded {
  std::vector<uint8_t> bits;
  int width;
  int height;
  int At(int x, int y) const { return bits[static_cast<size_t>(y) * width + x]; }
};

Coded Inverted(const std::vector<uint8_t>& bits, int width, int height, int invert) {
  Coded c{bits, width, height};
  for (uint8_t& b : c.bits)
    b = static_cast<uint8_t>((b != 0) ^ invert);
  return c;
}

// The differential modes code each bit against a prediction from the bits left of and above
// it: INVERT where there is none (the first bit) or where the two disagree.
Coded Differential(const std::vector<uint8_t>& bits, int width, int height, int invert) {
  Coded c{bits, width, height};
  auto at = [&](int x, int y) { return bits[static_cast<size_t>(y) * width + x] != 0 ? 1 : 0; };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int predicted = invert;
      if (y == 0 && x > 0)
        predicted = at(x - 1, y);
      else if (y > 0 && x == 0)
        predicted = at(x, y - 1);
      else if (y > 0)
        predicted = at(x - 1, y) != at(x, y - 1) ? invert : at(x - 1, y);
      c.bits[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(at(x, y) ^ predicted);
    }
  }
  return c;
}

// Row skip over columns [x0, x0 + w) of rows [y0, y0 + h), or column skip over the same area:
// a bit per line, then the line's bits when any is set.
void WriteLineSkip(BitWriter& out, const Coded& c, int x0, int y0, int w, int h, bool rows) {
  const int lines = rows ? h : w;
  const int length = rows ? w : h;
  auto at = [&](int line, int i) {
    return rows ? c.At(x0 + i, y0 + line) : c.At(x0 + line, y0 + i);
  };
  for (int line = 0; line < lines; ++line) {
    bool any = false;
    for (int i = 0; i < length && !any; ++i)
      any = at(line, i) != 0;
    out.PutBit(any);
    if (!any)
      continue;
    for (int i = 0; i < length; ++i)
      out.PutBit(at(line, i) != 0);
  }
}

// Pairs in raster order, after a lone first bit when the count is odd.
void WriteNorm2(BitWriter& out, const Coded& c) {
  const size_t count = c.bits.size();
  size_t i = count & 1;
  if (i)
    out.PutBit(c.bits[0] != 0);
  for (; i < count; i += 2)
    out.Put(kNorm2[c.bits[i] | (c.bits[i + 1] << 1)]);
}

int Tile(const Coded& c, int x, int y, int tileWidth) {
  int symbol = 0;
  for (int k = 0; k < 6; ++k)
    symbol |= c.At(x + k % tileWidth, y + k / tileWidth) << k;
  return symbol;
}

// Tiles of six: 2 wide and 3 high when the height is a multiple of three and the width is
// not, 3 wide and 2 high otherwise, anchored at the bottom right; the columns and row left
// over go by column and row skip.
void WriteNorm6(BitWriter& out, const Coded& c) {
  const int width = c.width;
  const int height = c.height;
  if (height % 3 == 0 && width % 3 != 0) {
    for (int y = 0; y < height; y += 3) {
      for (int x = width & 1; x < width; x += 2)
        out.Put(kNorm6[Tile(c, x, y, 2)]);
    }
    if (width & 1)
      WriteLineSkip(out, c, 0, 0, 1, height, false);
    return;
  }
  for (int y = height & 1; y < height; y += 2) {
    for (int x = width % 3; x < width; x += 3)
      out.Put(kNorm6[Tile(c, x, y, 3)]);
  }
  const int left = width % 3;
  if (left)
    WriteLineSkip(out, c, 0, 0, left, height, false);
  if (height & 1)
    WriteLineSkip(out, c, left, 0, width - left, 1, true);
}

void WriteBody(BitWriter& out, Imode mode, const Coded& c) {
  switch (mode) {
    case kPairs:
    case kPairsDifferential:
      WriteNorm2(out, c);
      break;
    case kTiles:
    case kTilesDifferential:
      WriteNorm6(out, c);
      break;
    case kRowSkip:
    case kColumnSkip:
      WriteLineSkip(out, c, 0, 0, c.width, c.height, mode == kRowSkip);
      break;
    case kRaw:
      break;
  }
}

bool IsDifferential(Imode mode) {
  return mode == kPairsDifferential || mode == kTilesDifferential;
}

}  // namespace

bool WriteBitplane(BitWriter& out, const std::vector<uint8_t>& bits, int width, int height) {
  const int64_t rawCost = 1 + kImode[kRaw].length + static_cast<int64_t>(width) * height;
  int64_t best = rawCost;
  Imode bestMode = kRaw;
  int bestInvert = 0;
  // The plane as every mode codes it, [differential][invert], made once for all of them.
  const Coded coded[2][2] = {
      {Inverted(bits, width, height, 0), Inverted(bits, width, height, 1)},
      {Differential(bits, width, height, 0), Differential(bits, width, height, 1)}};
  for (Imode mode :
       {kPairs, kPairsDifferential, kTiles, kTilesDifferential, kRowSkip, kColumnSkip}) {
    for (int invert = 0; invert < 2; ++invert) {
      BitWriter counter = BitWriter::Counter();
      WriteBody(counter, mode, coded[IsDifferential(mode)][invert]);
      const int64_t cost = 1 + kImode[mode].length + counter.BitCount();
      if (cost < best) {
        best = cost;
        bestMode = mode;
        bestInvert = invert;
      }
    }
  }
  out.PutBit(bestInvert != 0);  // INVERT, which raw planes ignore
  out.Put(kImode[bestMode]);
  if (bestMode == kRaw)
    return true;
  WriteBody(out, bestMode, coded[IsDifferential(bestMode)][bestInvert]);
  return false;
}

}  // namespace vantrel::vc1
