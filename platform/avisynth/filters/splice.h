// Joining two clips end to end, as the `+` and `++` operators do.
#pragma once

#include "platform/avisynth/clip.h"

namespace avs {

// `aligned` starts the second clip's audio with its first frame (the first clip's audio is cut or
// padded to its video); otherwise the audio runs on directly. Throws Error ("Splice: ...") when
// the clips do not match.
PClip Splice(const PClip& first, const PClip& second, bool aligned);

}  // namespace avs
