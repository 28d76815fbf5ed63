// The `.avs` route: a script served by the frame server module (loaded as "AviSynth.DLL") as a
// video stream and an audio stream, described the way AviSynth's AVIFile interface does.
#pragma once

#include <memory>

#include "platform/vfw/frame_server_script.h"
#include "platform/vfw/stream_source.h"

namespace vfw {

// REGDB_E_CLASSNOTREG when the module is missing or unusable (a line on standard error says
// which); for a script that fails to open: AVIERR_FILEOPEN (cannot be read), AVIERR_FILEREAD (a
// source it names fails), AVIERR_MEMORY, else AVIERR_BADFORMAT (the module prints the message).
HRESULT OpenScript(const char* path, std::shared_ptr<FileSource>* file);

// The streams of an opened script, which was read from `path`; AVIERR_BADFORMAT when the frame
// server describes a clip that cannot be served.
HRESULT ServeScript(std::shared_ptr<FrameServerScript> script, const char* path,
                    std::shared_ptr<FileSource>* file);

}  // namespace vfw
