// Media files of other containers (MP4, Matroska, MPEG streams, ASF, WAV, FLAC...): opened as if
// a one-line script named them with the frame server's FFmpeg source, which gives their video and
// audio decoded, frame-exact.
#pragma once

#include <memory>

#include "platform/vfw/stream_source.h"

namespace vfw {

// AVIERR_FILEOPEN when the file cannot be read; else as OpenScript. The opened file is the
// first of the input files.
HRESULT OpenMediaFile(const char* path, std::shared_ptr<FileSource>* file);

}  // namespace vfw
