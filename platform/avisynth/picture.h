// Builds frames of any pixel type from a picture given as RGB, or from one YUV colour; used by
// the generators.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/avisynth/video_frame.h"

namespace avs {

struct YuvColor {
  uint8_t y, u, v;
};

// Rec.601 coefficients; limited range maps 0..255 to Y 16..235, U/V 16..240.
YuvColor RgbToYuv601(int r, int g, int b, bool full_range);

// `argb` holds width*height pixels, 0xAARRGGBB, top row first. Chroma is averaged over each
// subsampled block.
PVideoFrame FrameFromArgb(const std::vector<uint32_t>& argb, int width, int height, PixelType type,
                          bool full_range);

// A YUV frame of one colour.
PVideoFrame SolidYuvFrame(int width, int height, PixelType type, YuvColor color);

}  // namespace avs

namespace avs {

// Why a picture of this size cannot have this pixel type ("width must be even for YV12"), or
// null when it can. Sizes above 16384 are refused, so that no absurd number allocates gigabytes.
const char* FrameSizeProblem(int width, int height, PixelType type);

}  // namespace avs
