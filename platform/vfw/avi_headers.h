// The stream headers of an AVI file's `hdrl` list.
#pragma once

#include <vector>

#include "platform/vfw/vfw.h"

namespace vfw {

// One `strl` list: the stream's information (dwLength as stored), its format byte for byte, and
// its OpenDML index chunk (`indx`) when it has one.
struct StreamHeaders {
  AVISTREAMINFOA info{};
  std::vector<BYTE> format;
  std::vector<BYTE> indx;
};

// Two-digit stream numbers in chunk ids leave room for 100 streams.
constexpr size_t kMaxStreams = 100;

// `hdrl` holds the list's data after its type; `base` is the file offset of its first byte.
HRESULT ParseHeaderList(const std::vector<BYTE>& hdrl, uint64_t base,
                        std::vector<StreamHeaders>* streams);

}  // namespace vfw
