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

}  // namespace vantrel::vc1
