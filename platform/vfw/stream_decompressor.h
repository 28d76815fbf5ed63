// Chooses how a stream of an AVI file is served: compressed video and audio decoded by FFmpeg
// (as AVIFile does with an installed decompressor), uncompressed streams as stored.
#pragma once

#include <memory>
#include <string>

#include "platform/vfw/stream_source.h"

namespace vfw {

// Stream `index` of the AVI file at `path`, `stored` being it as stored: decoded when it is
// compressed and FFmpeg can decode it, else `stored` itself (a line on standard error tells why a
// compressed stream stays compressed).
std::shared_ptr<StreamSource> Decompressed(const std::string& path, int index,
                                           std::shared_ptr<StreamSource> stored);

}  // namespace vfw
