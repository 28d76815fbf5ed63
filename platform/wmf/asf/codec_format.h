// The ASF format of what an FFmpeg encoder writes.
#pragma once

#include "platform/wmf/asf/stream_description.h"

struct AVCodecContext;

namespace wmf {

AsfCodecFormat AsfFormatOf(const AVCodecContext* encoder);

}  // namespace wmf
