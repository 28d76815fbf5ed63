/*
 * Predicts a macroblock's motion vector from those stored in the luma block grid, which has two
 * blocks to a macroblock each way. The blocks above and to the left must hold their final vectors
 * before the call.
 */
#include "codecs/vc1/field_mv_prediction.h"

#include <algorithm>
#include <cstdlib>

namespace vantrel::vc1 {

namespace {

struct Neighbour {
  bool valid = false;
  int x = 0;
  int y = 0;
};

Neighbour InterNeighbour(const BlockGrid& g, int bx, int by, bool available) {
  Neighbour n;
  n.valid = available && g.Inside(bx, by) && !g.At(bx, by).intra;
  if (n.valid) {
    n.x = g.At(bx, by).mvx;
    n.y = g.At(bx, by).mvy;
  }
  return n;
}

int Median(int a, int b, int c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

}  // namespace

MvPredictor PredictFieldMv(const BlockGrid& luma, int mbX, int mbY) {
  const int mbWidth = luma.width() / 2;
  const int bx = 2 * mbX;
  const int by = 2 * mbY;
  const bool top = mbY > 0;
  // The last column has nothing to its upper right, so the block to the upper left stands in.
  const int offsetB = mbX == mbWidth - 1 ? -1 : 2;
  const Neighbour a = InterNeighbour(luma, bx, by - 1, top);
  const Neighbour b = InterNeighbour(luma, bx + offsetB, by - 1, top && mbWidth > 1);
  const Neighbour c = InterNeighbour(luma, bx - 1, by, mbX > 0);
  MvPredictor p;
  // Neighbours that do not count stand in the median as zero.
  if (a.valid + b.valid + c.valid > 1) {
    p.x = Median(a.x, b.x, c.x);
    p.y = Median(a.y, b.y, c.y);
  } else if (a.valid) {
    // A lone neighbour is taken whole, as the median of 8, 0 and 0 would lose it.
    p.x = a.x, p.y = a.y;
  } else if (c.valid) {
    p.x = c.x, p.y = c.y;
  } else if (b.valid) {
    p.x = b.x, p.y = b.y;
  }
  if (a.valid && c.valid) {
    // With a at (40, 0), c at (0, 0) and b not valid, the median is (0, 0) and farA is 40, so
    // hybrid is set; a distance of exactly 32 does not set it.
    const int farA = std::abs(p.x - a.x) + std::abs(p.y - a.y);
    const int farC = std::abs(p.x - c.x) + std::abs(p.y - c.y);
    p.hybrid = farA > 32 || farC > 32;
    p.ax = a.x, p.ay = a.y, p.cx = c.x, p.cy = c.y;
  }
  return p;
}

}  // namespace vantrel::vc1
