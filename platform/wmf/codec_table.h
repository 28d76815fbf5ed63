// The codecs this runtime can write into ASF: a static table, filtered at run time by the
// encoders present in the FFmpeg build. Each row says what the codec really is.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wmf/media_type_block.h"

namespace wmf {

struct VideoCodec {
  const char16_t* name;
  const char* encoder;  // FFmpeg encoder name
  DWORD fourcc;
  GUID subtype;
  bool evenWidth;   // the encoder refuses odd widths
  bool loopFilter;  // the decoder knows when the loop filter is on
};

// One audio format: a CBR format has lameQuality -1; a VBR one names LAME's -V level, and its
// bit rate is the average that level gives on usual material.
struct AudioFormat {
  DWORD sampleRate;
  WORD channels;
  DWORD bitrate;
  int lameQuality;
};

struct AudioCodec {
  const char16_t* name;
  const char* encoder;
  WORD formatTag;
  GUID subtype;
  std::span<const AudioFormat> cbrFormats;
  std::span<const AudioFormat> vbrFormats;  // empty: the codec has no VBR
};

// The encoder name of the runtime's own VC-1 encoder, which is not FFmpeg's.
constexpr char kOwnVc1Encoder[] = "vantrel-vc1";
inline bool IsOwnVc1(const VideoCodec& codec) {
  return std::string_view(codec.encoder) == kOwnVc1Encoder;
}

// Effort levels 0 to this for every video codec ("_COMPLEXITYEX").
constexpr DWORD kMaxComplexity = 5;

// The rows whose encoder this FFmpeg build has, in table order (the first is the default).
const std::vector<const VideoCodec*>& AvailableVideoCodecs();
const std::vector<const AudioCodec*>& AvailableAudioCodecs();

// Which codec a compressed subtype belongs to; null when none of this build.
const VideoCodec* FindVideoCodec(const GUID& subtype);
const AudioCodec* FindAudioCodec(const GUID& subtype);

// The template of a video codec: a WMVIDEOINFOHEADER at 320x240, 29.97 frames per second.
MediaTypeBlock VideoTemplate(const VideoCodec& codec);
constexpr DWORD kVideoTemplateBitrate = 500000;
// The media type of an audio format: a WAVEFORMATEX with the codec's own tail.
MediaTypeBlock AudioFormatType(const AudioCodec& codec, const AudioFormat& format);
// "64 kbps, 44 kHz, stereo CBR", "Quality V2 (about 190 kbps), 44 kHz, stereo 1-pass VBR".
std::u16string AudioFormatDescription(const AudioFormat& format);

// The samples per frame of a WMA encoder at a sample rate.
int WmaFrameSize(const AudioCodec& codec, DWORD sampleRate);

}  // namespace wmf
