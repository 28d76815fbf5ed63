// How a frame is laid out when served through AVIFile: RGB rows bottom-up with 4-byte strides,
// YUY2 packed, planar formats as Y, then V, then U with unpadded rows (or rows padded to 4 bytes
// when the script asks for it).
#pragma once

#include <cstdint>

#include "platform/avisynth/clip.h"
#include "platform/avisynth/video_frame.h"

namespace avs {

// The script's OPT_ globals that change the layout.
struct ServeOptions {
  bool pad_planar_rows = false;   // OPT_AVIPadScanlines: planar rows padded to 4 bytes
  bool vdub_planar_hack = false;  // OPT_VDubPlanarHack: YV16 and YV24 served Y, U, V
};

struct ServedVideoFormat {
  uint32_t fourcc;      // 0 for RGB, else 'YUY2', 'YV12', 'Y800', 'YV16', 'YV24', 'Y41B'
  uint16_t bit_count;   // biBitCount
  uint64_t frame_size;  // bytes of one served frame (biSizeImage)
};

ServedVideoFormat ServedFormatOf(const VideoInfo& vi, const ServeOptions& options);

// Writes `frame` in the served layout; `out` holds ServedFormatOf(...).frame_size bytes.
void WriteServedFrame(const VideoFrame& frame, const ServeOptions& options, uint8_t* out);

// Writes frame n of a clip of one plane in the served layout straight from the clip, when the
// clip has a path for that (Clip::GetFrameInto), and returns true; false, having written
// nothing, otherwise.
bool RenderServedFrame(Clip& clip, int n, uint8_t* out);

}  // namespace avs
