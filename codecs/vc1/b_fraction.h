// BFRACTION: where a B picture lies between its two anchors, as its code and as the factor
// (in 1/256) by which the decoder scales the next anchor's MVs into direct MVs.
#pragma once

#include "codecs/vc1/vlc_tables.h"

namespace vantrel::vc1 {

struct BFraction {
  VlcCode code;
  int scale = 128;  // in 1/256
};

// The fraction num/den, 0 < num < den <= 8 (reduced or not).
BFraction BFractionOf(int num, int den);

// A component of the next anchor's MV scaled into the direct MV of a B picture at `fraction`
// (in 1/256): forward by the fraction, backward by the fraction less one.
int ScaleDirectMv(int v, int fraction, bool backward, bool quarterPel);

}  // namespace vantrel::vc1
