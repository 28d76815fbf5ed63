#include "platform/win32/muldiv.h"

#include <gtest/gtest.h>

#include <climits>

struct MulDivCase {
  INT a, b, c, expected;
};

TEST(MulDiv, MatchesWin32Results) {
  const MulDivCase cases[] = {
      {152064 * 8, 25, 1, 30412800},        // bits per second of a full buffer at 25 fps
      {10, 10, 3, 33},                      // 33.3 rounds down
      {10, 10, 6, 17},                      // 16.67 rounds up
      {5, 1, 2, 3},                         // halves go away from zero
      {-5, 1, 2, -3},                       //
      {5, -1, 2, -3},                       //
      {5, 1, -2, -3},                       //
      {-5, -1, -2, -3},                     //
      {7, 3, 0, -1},                        // zero divisor
      {INT_MAX, 2, 1, -1},                  // overflow
      {INT_MAX, 2, 2, INT_MAX},             // 64-bit intermediate
      {INT_MIN, 1, 1, -1},                  // INT_MIN is outside Win32's range
      {-INT_MAX, 1, 1, -INT_MAX},           //
      {0, 12345, 7, 0},                     //
      {1000000, 1000000, 1000000, 1000000}  // product past 32 bits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << " * " << c.b << " / " << c.c;
  }
}
