// STRUCT_C: the four bytes of Main-profile sequence header carried as codec private data.
#pragma once

#include <array>
#include <cstdint>

#include "codecs/vc1/settings.h"

namespace vantrel::vc1 {

std::array<uint8_t, 4> SequenceHeader(const Settings& settings);

// The post-processing hints of every profile's sequence header: (fps - 2) / 4 and
// (kbps - 32) / 64, clamped to their 3 and 5 bits.
uint32_t FrameRateHint(const Settings& settings);
uint32_t BitRateHint(const Settings& settings);

}  // namespace vantrel::vc1
