// The simple index of a video stream: for every second of the timeline, the packets that hold the
// key frame to start from.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/guid.h"

namespace wmf::asf {

struct KeyFrameSpan {
  uint32_t presentationMs = 0;  // preroll included
  uint64_t firstPacket = 0;
  uint64_t lastPacket = 0;
};

// One entry per `intervalMs` from 0 to `playDurationMs`; `keys` in presentation order.
std::vector<uint8_t> BuildSimpleIndex(const GUID& fileId, const std::vector<KeyFrameSpan>& keys,
                                      uint64_t playDurationMs, uint32_t intervalMs);

}  // namespace wmf::asf
