/*
 * Describes pixel and sample formats and converts between frame numbers and audio positions. Names
 * are looked up both ways in one table, and the format tests build on each other, so a new pixel
 * type has to be considered in each of them. The conversions use the fraction that SetFps stores,
 * round down, and give 0 when a rate they divide by is missing.
 */
#include "platform/avisynth/video_info.h"

#include <strings.h>

#include <cstdint>
#include <numeric>
#include <string>

#include "platform/avisynth/error.h"

namespace avs {

namespace {

struct PixelTypeRow {
  PixelType type;
  const char* name;
};

// One row per type; kNone has none, which is why PixelTypeName gives "" for it and no name parses
// to it.
constexpr PixelTypeRow kPixelTypes[] = {
    {PixelType::kRGB24, "RGB24"}, {PixelType::kRGB32, "RGB32"}, {PixelType::kYUY2, "YUY2"},
    {PixelType::kYV12, "YV12"},   {PixelType::kYV16, "YV16"},   {PixelType::kYV24, "YV24"},
    {PixelType::kY8, "Y8"},       {PixelType::kYV411, "YV411"},
};

}  // namespace

const char* PixelTypeName(PixelType type) {
  for (const auto& row : kPixelTypes) {
    if (row.type == type) {
      return row.name;
    }
  }
  return "";
}

bool ParsePixelType(const std::string& name, PixelType* type) {
  for (const auto& row : kPixelTypes) {
    if (strcasecmp(name.c_str(), row.name) == 0) {
      *type = row.type;
      return true;
    }
  }
  // Handled apart from the table, so kYV12 keeps the single name "YV12".
  if (strcasecmp(name.c_str(), "I420") == 0 || strcasecmp(name.c_str(), "IYUV") == 0) {
    *type = PixelType::kYV12;
    return true;
  }
  return false;
}

bool IsRGB(PixelType type) {
  return type == PixelType::kRGB24 || type == PixelType::kRGB32;
}

// kNone is neither RGB nor YUV.
bool IsYUV(PixelType type) {
  return type != PixelType::kNone && !IsRGB(type);
}

bool IsPlanar(PixelType type) {
  return type == PixelType::kYV12 || type == PixelType::kYV16 || type == PixelType::kYV24 ||
         type == PixelType::kY8 || type == PixelType::kYV411;
}

int PlaneCount(PixelType type) {
  return IsPlanar(type) && type != PixelType::kY8 ? 3 : 1;
}

int BytesPerPixel(PixelType type) {
  switch (type) {
    case PixelType::kRGB24:
      return 3;
    case PixelType::kRGB32:
      return 4;
    case PixelType::kYUY2:
      return 2;
    default:
      return 1;
  }
}

// Used as a right shift of the width: a 640 pixel wide YV411 picture has chroma rows of 640 >> 2 =
// 160 samples.
int ChromaShiftX(PixelType type) {
  switch (type) {
    case PixelType::kYV12:
    case PixelType::kYV16:
    case PixelType::kYUY2:
      return 1;
    case PixelType::kYV411:
      return 2;
    default:
      return 0;
  }
}

int ChromaShiftY(PixelType type) {
  return type == PixelType::kYV12 ? 1 : 0;
}

int BytesPerSample(SampleType type) {
  switch (type) {
    case SampleType::kInt8:
      return 1;
    case SampleType::kInt16:
      return 2;
    case SampleType::kInt24:
      return 3;
    case SampleType::kInt32:
    case SampleType::kFloat:
      return 4;
    case SampleType::kNone:
      break;
  }
  return 0;
}

uint64_t Gcd(uint64_t a, uint64_t b) {
  return std::gcd(a, b);
}

// Takes 64 bits so that callers can pass a computed length before it is narrowed; 2147483647
// itself is accepted.
int CheckedFrameCount(int64_t frames, const char* function) {
  if (frames < 0 || frames > INT32_MAX) {
    throw Error(std::string(function) + ": the clip would have " + std::to_string(frames) +
                " frames, more than the 2147483647 a clip can hold.");
  }
  return static_cast<int>(frames);
}

void VideoInfo::SetFps(uint64_t numerator, uint64_t denominator) {
  // The gcd is 0 only for 0/0, where dividing by it would fault. 30000/1000 is stored as 30/1.
  uint64_t g = Gcd(numerator, denominator);
  if (g == 0) {
    g = 1;
  }
  fps_numerator = static_cast<uint32_t>(numerator / g);
  fps_denominator = static_cast<uint32_t>(denominator / g);
}

double VideoInfo::Fps() const {
  return fps_denominator == 0 ? 0.0 : static_cast<double>(fps_numerator) / fps_denominator;
}

int64_t VideoInfo::AudioSamplesFromFrames(int64_t frames) const {
  if (fps_numerator == 0) {
    return 0;
  }
  // 128-bit so that long clips at high rates cannot overflow.
  __int128 product = static_cast<__int128>(frames) * audio_rate * fps_denominator;
  // Integer division drops the fraction: at 48000 Hz and 30000/1001 fps, frame 1 starts at 1601.6,
  // so 1601.
  __int128 quotient = product / fps_numerator;
  // Division truncates toward zero, so an inexact negative result is lowered by one to get the
  // floor: frame -1 gives -1601.6, then -1601, then -1602.
  if (product < 0 && quotient * fps_numerator != product) {
    --quotient;
  }
  return static_cast<int64_t>(quotient);
}

// Not an exact inverse of AudioSamplesFromFrames, as both round down: at those rates frame 1
// starts at sample 1601, yet sample 1601 gives frame 0 and 1602 gives frame 1.
int64_t VideoInfo::FramesFromAudioSamples(int64_t samples) const {
  if (fps_denominator == 0 || audio_rate == 0) {
    return 0;
  }
  __int128 product = static_cast<__int128>(samples) * fps_numerator;
  __int128 divisor = static_cast<__int128>(fps_denominator) * audio_rate;
  __int128 quotient = product / divisor;
  if (product < 0 && quotient * divisor != product) {
    --quotient;
  }
  return static_cast<int64_t>(quotient);
}

// The zero width is what HasVideo tests, and the zero rate makes AudioSamplesFromFrames return 0.
void VideoInfo::RemoveVideo() {
  width = 0;
  height = 0;
  pixel_type = PixelType::kNone;
  fps_numerator = 0;
  fps_denominator = 0;
  num_frames = 0;
  field_based = false;
}

// The zero rate is what HasAudio tests; the video fields stay as they are.
void VideoInfo::RemoveAudio() {
  audio_rate = 0;
  channels = 0;
  sample_type = SampleType::kNone;
  num_audio_samples = 0;
}

}  // namespace avs
