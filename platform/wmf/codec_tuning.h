// The codec tuning values of the current user's registry that FFmpeg's video encoders can honour.
#pragma once

#include <functional>

#include "codecs/vc1/settings.h"
#include "platform/wmf/codec_table.h"
#include "platform/wmf/ffmpeg_ptr.h"

namespace wmf {

// Reads one tuning value by its registry name; false when none is stored.
using TuningLookup = std::function<bool(const char* name, int32_t* value)>;

// The values stored under the current user's key "Software\Microsoft\Vodaror\WMVideo".
bool ReadUserTuningValue(const char* name, int32_t* value);

// Sets the encoder options for every stored value that has a counterpart; a value the encoder
// cannot honour is skipped with a note. Before avcodec_open2.
void ApplyCodecTuning(AVCodecContext* context, const VideoCodec& codec, const TuningLookup& lookup);

// The stored values as settings of the runtime's own VC-1 encoder. With "Compression
// Optimization Type" stored as 1, the rows of its preset that have no stored value take the
// preset's. Stored values that need coding tools it does not have yet (B frames, dquant,
// interlace) are told once on standard error and otherwise ignored.
void ApplyVc1Tuning(vantrel::vc1::Settings* settings, const TuningLookup& lookup);

// Effort levels 0 to kMaxComplexity, as measured on these encoders: each level adds the
// searches that paid for themselves in quality.
void ApplyComplexity(AVCodecContext* context, DWORD level);

}  // namespace wmf
