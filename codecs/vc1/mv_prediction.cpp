#include "codecs/vc1/mv_prediction.h"

#include <algorithm>
#include <cstdlib>

namespace vantrel::vc1 {

namespace {

int Median(int a, int b, int c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

struct Neighbour {
  bool valid = false;
  int x = 0;
  int y = 0;
  bool opposite = false;  // refers to the field of the other parity
};

// interOnly: field pictures do not count intra neighbours.
Neighbour Take(const BlockGrid& g, int bx, int by, bool valid, bool interOnly = false) {
  Neighbour n;
  n.valid = valid && g.Inside(bx, by) && !(interOnly && g.At(bx, by).intra);
  if (n.valid) {
    n.x = g.At(bx, by).mvx;
    n.y = g.At(bx, by).mvy;
    n.opposite = g.At(bx, by).oppositeField;
  }
  return n;
}

// Offset of neighbour B from the block above, in blocks.
int OffsetB(int mbX, int mbWidth, int n, bool oneMv) {
  const bool lastColumn = mbX == mbWidth - 1;
  if (oneMv)
    return lastColumn ? -1 : 2;
  switch (n) {
    case 0:
      return mbX > 0 ? -1 : 1;
    case 1:
      return lastColumn ? -1 : 1;
    case 2:
      return 1;
    default:
      return -1;
  }
}

// The median of the valid neighbours (those that are not stand in as zero), or with one valid
// neighbour that one.
MvPredictor Median(const Neighbour& a, const Neighbour& b, const Neighbour& c) {
  MvPredictor p;
  if (a.valid + b.valid + c.valid > 1) {
    p.x = Median(a.x, b.x, c.x);
    p.y = Median(a.y, b.y, c.y);
  } else if (a.valid) {
    p.x = a.x, p.y = a.y;
  } else if (c.valid) {
    p.x = c.x, p.y = c.y;
  } else if (b.valid) {
    p.x = b.x, p.y = b.y;
  }
  return p;
}

// With the top and left neighbours both valid, a predictor far from either is replaced by one
// of them, as a HYBRIDPRED bit says.
void Hybrid(const Neighbour& a, const Neighbour& c, MvPredictor* p) {
  if (!a.valid || !c.valid)
    return;
  const int farA = std::abs(p->x - a.x) + std::abs(p->y - a.y);
  const int farC = std::abs(p->x - c.x) + std::abs(p->y - c.y);
  p->hybrid = farA > 32 || farC > 32;
  p->ax = a.x, p->ay = a.y, p->cx = c.x, p->cy = c.y;
}

void PullBack(int mbX, int mbY, int mbWidth, int mbHeight, int n, bool oneMv, int* px, int* py) {
  const int low = oneMv ? -60 : -28;
  const int qx = (mbX << 6) + ((n & 1) ? 32 : 0);
  const int qy = (mbY << 6) + ((n & 2) ? 32 : 0);
  const int hx = (mbWidth << 6) - 4;
  const int hy = (mbHeight << 6) - 4;
  if (qx + *px < low)
    *px = low - qx;
  if (qy + *py < low)
    *py = low - qy;
  if (qx + *px > hx)
    *px = hx - qx;
  if (qy + *py > hy)
    *py = hy - qy;
}

}  // namespace

MvPredictor PredictMv(const BlockGrid& luma, int mbX, int mbY, int n, bool oneMv) {
  const int mbWidth = luma.width() / 2;
  const int mbHeight = luma.height() / 2;
  const int bx = 2 * mbX + (n & 1);
  const int by = 2 * mbY + (n >> 1);
  const bool aValid = mbY > 0 || n >= 2;
  const bool bValid = aValid && (!oneMv || mbWidth > 1);
  const bool cValid = mbX > 0 || (n & 1);
  const Neighbour a = Take(luma, bx, by - 1, aValid);
  const Neighbour b = Take(luma, bx + OffsetB(mbX, mbWidth, n, oneMv), by - 1, bValid);
  const Neighbour c = Take(luma, bx - 1, by, cValid);
  MvPredictor p = Median(a, b, c);
  PullBack(mbX, mbY, mbWidth, mbHeight, n, oneMv, &p.x, &p.y);
  Hybrid(a, c, &p);
  return p;
}

namespace {

// The A, B and C neighbours of a block of a field P picture.
void FieldNeighbours(const BlockGrid& luma, int mbX, int mbY, int n, bool oneMv, bool mixed,
                     Neighbour out[3]) {
  const int mbWidth = luma.width() / 2;
  const int bx = 2 * mbX + (n & 1);
  const int by = 2 * mbY + (n >> 1);
  const bool aValid = mbY > 0 || n >= 2;
  const bool cValid = mbX > 0 || (n & 1);
  bool bValid = aValid;
  int offsetB = OffsetB(mbX, mbWidth, n, oneMv);
  if (oneMv) {
    bValid = bValid && mbWidth > 1;
    // Among 4MV macroblocks the last column's B is the top-left macroblock's left block.
    if (mixed && mbX == mbWidth - 1)
      offsetB = -2;
  } else if (mbWidth == 1) {
    bValid = bValid && cValid;
  }
  out[0] = Take(luma, bx, by - 1, aValid, true);
  out[1] = Take(luma, bx + offsetB, by - 1, bValid, true);
  out[2] = Take(luma, bx - 1, by, cValid, true);
}

// An MV scaled to the distance of another field: by near/256 within `zone` of zero, beyond that
// by far/256 and an offset; values beyond `limit` are kept.
struct ZonedScale {
  int limit;
  int zone;
  int near;
  int far;
  int offset;
};

int ScaleZoned(int v, bool quarterPel, const ZonedScale& z, int low, int high) {
  const int hpel = quarterPel ? 0 : 1;
  const int m = v >> hpel;
  int s = m;
  if (std::abs(m) < z.zone)
    s = (m * z.near) >> 8;
  else if (std::abs(m) <= z.limit)
    s = ((m * z.far) >> 8) + (m < 0 ? -z.offset : z.offset);
  return std::clamp(s, low, high) * (1 << hpel);
}

// The MV of the other field towards this one: doubled near zero, beyond that by 219/256.
constexpr ZonedScale kSameX{255, 32, 512, 219, 37};
constexpr ZonedScale kSameY{63, 8, 512, 219, 10};
// The first B field's backward MVs, whose reference fields lie on the other side in time: the
// other field's MV by 171/256, this field's towards the other by about 3/2 near zero.
constexpr int kBackwardSame = 171;
constexpr ZonedScale kBackwardOppositeX{255, 43, 384, 230, 26};
constexpr ZonedScale kBackwardOppositeY{63, 11, 384, 230, 7};

int ScaleBy(int v, bool quarterPel, int scale) {
  const int hpel = quarterPel ? 0 : 1;
  return (((v >> hpel) * scale) >> 8) * (1 << hpel);
}

// The MV of a field towards the other one, for the reference distance 0 (the sequence sends
// no REFDIST): halved.
constexpr int kOpposite = 128;

MvPredictor FieldMedian(Neighbour a, Neighbour b, Neighbour c) {
  MvPredictor p = Median(a, b, c);
  Hybrid(a, c, &p);
  return p;
}

}  // namespace

MvPredictor PredictFieldMv(const BlockGrid& luma, int mbX, int mbY, int n, bool oneMv, bool mixed) {
  Neighbour abc[3];
  FieldNeighbours(luma, mbX, mbY, n, oneMv, mixed, abc);
  return FieldMedian(abc[0], abc[1], abc[2]);
}

TwoFieldPredictor PredictTwoFieldMv(const BlockGrid& luma, int mbX, int mbY, int n, bool oneMv,
                                    bool mixed, const FieldMvScale& scale) {
  Neighbour abc[3];
  FieldNeighbours(luma, mbX, mbY, n, oneMv, mixed, abc);
  int opposite = 0;
  int valid = 0;
  for (const Neighbour& k : abc) {
    valid += k.valid;
    opposite += k.valid && k.opposite;
  }
  TwoFieldPredictor p;
  p.dominantOpposite = valid - opposite <= opposite;
  Neighbour same[3];
  Neighbour other[3];
  for (int i = 0; i < 3; ++i) {
    same[i] = other[i] = abc[i];
    if (!abc[i].valid)
      continue;
    const int lowX = -scale.rangeX;
    const int highX = scale.rangeX - 1;
    const int lowY = -scale.rangeY / 2;
    const int highY = scale.rangeY / 2 - 1;
    if (abc[i].opposite && scale.firstFieldBackward) {
      same[i].x = ScaleBy(abc[i].x, scale.quarterPel, kBackwardSame);
      same[i].y = ScaleBy(abc[i].y, scale.quarterPel, kBackwardSame);
    } else if (abc[i].opposite) {
      same[i].x = ScaleZoned(abc[i].x, scale.quarterPel, kSameX, lowX, highX);
      same[i].y = ScaleZoned(abc[i].y, scale.quarterPel, kSameY, lowY, highY);
    } else if (scale.firstFieldBackward) {
      other[i].x = ScaleZoned(abc[i].x, scale.quarterPel, kBackwardOppositeX, lowX, highX);
      other[i].y = ScaleZoned(abc[i].y, scale.quarterPel, kBackwardOppositeY, lowY, highY);
    } else {
      other[i].x = ScaleBy(abc[i].x, scale.quarterPel, kOpposite);
      other[i].y = ScaleBy(abc[i].y, scale.quarterPel, kOpposite);
    }
  }
  p.same = FieldMedian(same[0], same[1], same[2]);
  p.opposite = FieldMedian(other[0], other[1], other[2]);
  return p;
}

MvChoice ChooseDifferential(const MvPredictor& p, int mvx, int mvy, const MvRange& range,
                            bool quarterPel, int mvTable) {
  auto make = [&](int bx, int by, int bit) {
    MvChoice c;
    c.dx = WrapMv(mvx - bx, range.rangeX());
    c.dy = WrapMv(mvy - by, range.rangeY());
    c.hybridBit = bit;
    return c;
  };
  if (!p.hybrid)
    return make(p.x, p.y, -1);
  const MvChoice top = make(p.ax, p.ay, 1);
  const MvChoice left = make(p.cx, p.cy, 0);
  const int unit = quarterPel ? 1 : 2;
  const int costTop = MvDataBits(mvTable, top.dx / unit, top.dy / unit, true, quarterPel, range);
  const int costLeft = MvDataBits(mvTable, left.dx / unit, left.dy / unit, true, quarterPel, range);
  return costTop <= costLeft ? top : left;
}

}  // namespace vantrel::vc1
