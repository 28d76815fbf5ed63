// STRUCT_C: the four bytes of Main-profile sequence header carried as codec private data.
#pragma once

#include <array>
#include <cstdint>

#include "codecs/vc1/settings.h"

namespace vantrel::vc1 {

std::array<uint8_t, 4> SequenceHeader(const Settings& settings);

}  // namespace vantrel::vc1
