// MulDiv with Win32's results: (a × b) ÷ c through 64 bits, rounded to the nearest integer (halves
// away from zero); -1 when c is 0 or the result does not fit.
#pragma once

#include "platform/win32/types.h"

INT MulDiv(INT number, INT numerator, INT denominator);
