// Histogram's audio modes: the goniometer (alone or over the picture) and the level meters.
#pragma once

#include <string>

#include "platform/avisynth/clip.h"

namespace avs {

// `mode` is one of "stereo", "stereoY8", "stereooverlay" or "audiolevels" (any letter case);
// anything else returns null. Throws Error when the clip cannot take the mode.
PClip MakeAudioHistogram(const PClip& clip, const std::string& mode);

}  // namespace avs
