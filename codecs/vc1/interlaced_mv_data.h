// MVDATA of interlaced pictures: the differential of one motion vector, in quarter pel, coded
// by IMVTAB with nine horizontal and eight (one reference) or seven (two references) vertical
// size classes, each of which DMVRANGE can widen to about twice the reach. Pictures with two
// reference fields fold the choice of field (the predictor flag) into the vertical class.
#pragma once

#include <cstdint>

#include "codecs/vc1/bit_writer.h"
#include "codecs/vc1/entropy.h"

namespace vantrel::vc1 {

// DMVRANGE values: bit 0 widens the horizontal classes, bit 1 the vertical ones.
constexpr int kDmvRangeHorizontal = 1;
constexpr int kDmvRangeVertical = 2;

struct InterlacedMvCode {
  int table = 0;               // IMVTAB: 0-3 with one reference, 0-7 with two
  bool twoReferences = false;  // NUMREF of a field picture
  int dmvRange = 0;            // DMVRANGE, 0-3
  MvRange range;               // sizes of the escape
};

// DMVRANGE in the picture header, for sequences that signal EXTENDED_DMV.
void WriteDmvRange(BitWriter& out, int dmvRange);

// dx, dy: the differential, wrapped or not (only its value modulo the range is sent).
// predictorFlag (two references only): the MV refers to the field of the polarity fewer of
// its neighbours' MVs use. A zero differential (with two references, one without the flag)
// has no regular code and goes out as an escape; macroblock modes normally say "no MVDATA"
// for it instead.
void WriteInterlacedMvData(BitWriter& out, const InterlacedMvCode& code, int dx, int dy,
                           bool predictorFlag = false);
int InterlacedMvDataBits(const InterlacedMvCode& code, int dx, int dy, bool predictorFlag = false);

}  // namespace vantrel::vc1
