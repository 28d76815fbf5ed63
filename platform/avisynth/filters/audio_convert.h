// Conversion of a clip's audio to another sample type.
#pragma once

#include "platform/avisynth/clip.h"

namespace avs {

// The clip itself when its audio already has that type or it has no audio.
PClip ConvertAudio(const PClip& clip, SampleType type);

}  // namespace avs
