// What an AVI's headers say that libavformat does not pass on.
#pragma once

#include <cstdint>
#include <string>

namespace avs {

struct AviStreamHeader {
  int64_t start = 0;     // dwStart of the stream's `strh`, which libavformat folds into its times
  bool indexed = false;  // the file ends with a whole `idx1`, so it was not cut short
  int64_t index_entries = 0;  // the stream's entries in `idx1`, empty (dropped) ones too
};

// The header of stream `index` (in the order of the `strl` lists); the defaults when the file
// has none.
AviStreamHeader ReadAviStreamHeader(const std::string& path, int index);

}  // namespace avs
