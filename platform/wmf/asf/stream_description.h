// What the header of an ASF file says about one stream: the codec's format, and what the profile
// asked of the stream. Filled by the writer from its encoder, or by any codec that is not FFmpeg's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wmf {

struct AsfCodecFormat {
  bool video = false;
  uint32_t tag = 0;                // FOURCC for video, format tag for audio
  std::vector<uint8_t> extradata;  // after BITMAPINFOHEADER or WAVEFORMATEX
  std::u16string codecName;        // for the codec list; may be empty
  // Video.
  int width = 0;
  int height = 0;
  int bitsPerPixel = 24;
  int64_t frameDuration = 0;  // 100 ns, 0 when unknown
  // Audio.
  int sampleRate = 0;
  int channels = 0;
  int blockAlign = 0;
  int bitsPerSample = 0;
  uint32_t bytesPerSecond = 0;  // the format's nominal rate, which some decoders depend on
};

struct AsfStreamTargets {
  std::u16string language;  // a whole RFC 1766 tag, or empty
  uint32_t bitrate = 0;     // bits per second: the CBR rate, or the average a VBR stream aims at
  uint32_t bufferWindowMs = 0;
  bool vbr = false;
  // A peak-constrained VBR stream's bound: the buffer window its peak rate is held over.
  uint32_t peakBufferWindowMs = 0;
};

}  // namespace wmf
