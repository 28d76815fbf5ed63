/*
 * Scales an integer by a fraction without overflowing midway.
 */
#include "platform/win32/muldiv.h"

INT MulDiv(INT number, INT numerator, INT denominator) {
  if (denominator == 0)
    return -1;
  int64_t product = static_cast<int64_t>(number) * numerator;
  int64_t divisor = denominator;
  if (divisor < 0) {
    product = -product;
    divisor = -divisor;
  }
  // Adding half the divisor away from zero makes truncation round: 7 / 2 becomes (7 + 1) / 2 = 4,
  // and -7 / 2 becomes -4.
  const int64_t half = divisor / 2;
  const int64_t result = product < 0 ? (product - half) / divisor : (product + half) / divisor;
  if (result > 2147483647 || result < -2147483647)
    return -1;
  return static_cast<INT>(result);
}
