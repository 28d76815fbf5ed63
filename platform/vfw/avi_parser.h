// Reads the structure of a RIFF AVI file (AVI 1.0 and OpenDML): the streams' headers and formats
// and where each of their chunks lies.
#pragma once

#include <vector>

#include "platform/vfw/avi_index.h"
#include "platform/vfw/seekable_file.h"
#include "platform/vfw/vfw.h"

namespace vfw {

struct ParsedStream {
  AVISTREAMINFOA info{};  // dwLength as stored in the header
  std::vector<BYTE> format;
  std::vector<ChunkRef> chunks;  // in stream order
};

// AVIERR_FILEREAD for a file cut short before its first data, AVIERR_BADFORMAT for one that is not
// a sound AVI file. A file cut later, or with an index reaching past its end, gives what it holds
// and sets *damaged.
HRESULT ParseAviFile(const SeekableFile& file, std::vector<ParsedStream>* streams, bool* damaged);

}  // namespace vfw
