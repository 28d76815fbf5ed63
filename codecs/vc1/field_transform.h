// The field transform of interlaced frame I pictures: a macroblock may code its luma as two
// fields, top field rows in its upper blocks and bottom field rows in its lower ones.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/vc1/picture.h"

namespace vantrel::vc1 {

// FIELDTX per macroblock: set where the luma differs less between rows of one field than
// between neighbouring rows of the frame (a combed, moving picture).
std::vector<uint8_t> ChooseFieldTransform(const Plane& luma, int mbWidth, int mbHeight);

// Puts the rows of the flagged macroblocks in field order (top field over bottom field), or
// with toFields false back in frame order.
void ReorderFieldRows(Plane& luma, const std::vector<uint8_t>& fieldTx, int mbWidth, bool toFields);

}  // namespace vantrel::vc1
