// The header object of an ASF file and the start of its data object, built from what the file
// holds. Every field has a fixed size, so a header built again at the end with the final figures
// has the length of the first one and can be written over it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/guid.h"
#include "platform/wmf/asf/stream_description.h"

namespace wmf::asf {

struct HeaderStream {
  int number = 0;  // 1 to 127
  const AsfCodecFormat* format = nullptr;
  const AsfStreamTargets* targets = nullptr;
  uint32_t averageBitrate = 0;  // what the stream carries on average
  uint32_t dataBitrate = 0;     // leak rate of the bucket of `targets->bufferWindowMs`
  uint32_t peakBitrate = 0;     // leak rate of the bucket of `peakBufferWindowMs`
  uint32_t peakBufferWindowMs = 0;
  uint32_t largestObject = 0;  // bytes
  uint32_t startMs = 0;        // presentation times as the payloads carry them
  uint32_t endMs = 0;
};

struct FileSummary {
  GUID fileId{};
  uint64_t fileSize = 0;
  uint64_t creationTime = 0;  // 100 ns since 1601-01-01 UTC
  uint64_t packets = 0;
  uint64_t playDuration = 0;  // 100 ns, preroll included
  uint64_t sendDuration = 0;  // 100 ns
  uint32_t prerollMs = 0;
  uint32_t packetSize = 0;
  uint32_t maxBitrate = 0;
  bool complete = false;  // the figures above are the final ones
};

std::vector<uint8_t> BuildHeaderObject(const FileSummary& file,
                                       const std::vector<HeaderStream>& streams);
// The data object's fixed part; its packets follow.
std::vector<uint8_t> BuildDataObjectStart(const FileSummary& file);
// Size of the data object's fixed part.
inline constexpr uint32_t kDataObjectStartSize = 50;

}  // namespace wmf::asf
