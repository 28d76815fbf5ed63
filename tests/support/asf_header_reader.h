// Reads the fields of an ASF file's header that libavformat does not report: per stream the
// rates and buffer windows and the language tag as the file spells it, and the file's preroll,
// creation date, packet count and index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct AsfStreamHeader {
  int number = 0;
  bool isVideo = false;
  uint32_t averageBitrate = 0;  // stream bitrate properties
  uint32_t dataBitrate = 0;     // extended stream properties: the leaky bucket
  uint32_t bufferWindowMs = 0;
  uint32_t peakBitrate = 0;  // the alternate bucket
  uint32_t peakBufferWindowMs = 0;
  uint32_t largestObject = 0;
  std::string language;  // from the language list, empty when none
};

struct AsfHeaderFields {
  bool read = false;
  std::string error;
  uint64_t fileSize = 0;         // as the header states it
  int64_t creationUnixTime = 0;  // seconds
  uint64_t packets = 0;
  uint32_t packetSize = 0;
  double playDuration = 0;  // seconds, preroll included
  uint32_t prerollMs = 0;
  uint32_t maxBitrate = 0;
  std::vector<std::string> languages;  // the language list
  std::vector<AsfStreamHeader> streams;
  uint32_t indexEntries = 0;  // of the first simple index, 0 when none

  const AsfStreamHeader* Stream(bool video) const;
};

AsfHeaderFields ReadAsfHeader(const std::string& path);

}  // namespace test_support
