// The uncompressed input types the writer accepts, read from an input's media type.
#pragma once

#include <array>

#include "platform/wmf/media_type_block.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/samplefmt.h>
}

namespace wmf {

struct AudioInput {
  int sampleRate = 0;
  int channels = 0;
  int bitsPerSample = 0;  // container bits: 8, 16, 24, 32 or 64
  bool isFloat = false;
  int blockAlign = 0;
  // The format FFmpeg reads the samples in; 24-bit samples are widened to 32 first.
  AVSampleFormat sampleFormat = AV_SAMPLE_FMT_NONE;
};

// How the bytes of one frame are laid out.
enum class FrameLayout {
  kPacked,   // one plane: RGB rows or packed YUV
  kPalette,  // 1, 4 or 8 bits per pixel with a palette
  kYuv420,   // Y, U, V planes
  kYvu420,   // Y, V, U planes (YV12)
  kYvu410,   // Y, V, U planes at a quarter size (YVU9)
  kYvu,      // Y, V, U planes with the subsampling of chromaShiftX/Y (YV16, YV24, Y41B)
};

struct VideoInput {
  int width = 0;
  int height = 0;
  bool bottomUp = false;  // RGB rows stored last row first
  int bitCount = 0;
  FrameLayout layout = FrameLayout::kPacked;
  AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;  // PAL8 for every palette depth
  int stride = 0;                               // bytes per row of the first plane
  int chromaShiftX = 0;                         // kYvu: log2 of the chroma subsampling
  int chromaShiftY = 0;
  size_t frameSize = 0;                 // bytes one frame needs
  std::array<uint32_t, 256> palette{};  // 0xAARRGGBB, as FFmpeg's PAL8 wants it
};

// NS_E_INVALID_INPUT_FORMAT for any type this writer cannot take.
HRESULT ReadAudioInput(const MediaTypeBlock& type, AudioInput* input);
HRESULT ReadVideoInput(const MediaTypeBlock& type, VideoInput* input);

}  // namespace wmf
