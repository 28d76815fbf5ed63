#include "codecs/vc1/distortion.h"

#include <cstdlib>

namespace vantrel::vc1 {

int Sad(const uint8_t* a, int aStride, const uint8_t* b, int bStride, int width, int height) {
  int sum = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      sum += std::abs(a[x] - b[x]);
    a += aStride;
    b += bStride;
  }
  return sum;
}

namespace {

int Satd4x4(const uint8_t* a, int aStride, const uint8_t* b, int bStride) {
  int d[4][4];
  for (int y = 0; y < 4; ++y) {
    const int s0 = a[y * aStride + 0] - b[y * bStride + 0];
    const int s1 = a[y * aStride + 1] - b[y * bStride + 1];
    const int s2 = a[y * aStride + 2] - b[y * bStride + 2];
    const int s3 = a[y * aStride + 3] - b[y * bStride + 3];
    const int t0 = s0 + s1, t1 = s0 - s1, t2 = s2 + s3, t3 = s2 - s3;
    d[y][0] = t0 + t2;
    d[y][1] = t1 + t3;
    d[y][2] = t0 - t2;
    d[y][3] = t1 - t3;
  }
  int sum = 0;
  for (int x = 0; x < 4; ++x) {
    const int t0 = d[0][x] + d[1][x], t1 = d[0][x] - d[1][x];
    const int t2 = d[2][x] + d[3][x], t3 = d[2][x] - d[3][x];
    sum += std::abs(t0 + t2) + std::abs(t1 + t3) + std::abs(t0 - t2) + std::abs(t1 - t3);
  }
  return sum;
}

}  // namespace

int Satd(const uint8_t* a, int aStride, const uint8_t* b, int bStride, int width, int height) {
  int sum = 0;
  for (int y = 0; y < height; y += 4) {
    for (int x = 0; x < width; x += 4) {
      sum += Satd4x4(a + y * aStride + x, aStride, b + y * bStride + x, bStride);
    }
  }
  return sum / 2;
}

}  // namespace vantrel::vc1
