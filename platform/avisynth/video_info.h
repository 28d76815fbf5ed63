// The properties every clip carries: picture size and format, frame rate and length, audio format
// and length.
#pragma once

#include <cstdint>
#include <string>

namespace avs {

enum class PixelType { kNone, kRGB24, kRGB32, kYUY2, kYV12, kYV16, kYV24, kY8, kYV411 };

// Audio sample types; one "sample" of a clip holds one value of this type per channel.
enum class SampleType { kNone, kInt8, kInt16, kInt24, kInt32, kFloat };

// Name as scripts write it ("RGB32", "YV12", ...); "" for kNone.
const char* PixelTypeName(PixelType type);
// Case-insensitive; "I420" and "IYUV" give kYV12 (only a memory order). false when unknown.
bool ParsePixelType(const std::string& name, PixelType* type);

bool IsRGB(PixelType type);
bool IsYUV(PixelType type);
bool IsPlanar(PixelType type);      // YV12, YV16, YV24, Y8, YV411
int PlaneCount(PixelType type);     // 1 for packed formats and Y8, 3 for planar YUV
int BytesPerPixel(PixelType type);  // packed formats (RGB24 3, RGB32 4, YUY2 2); 1 for planar
// log2 of the chroma subsampling: YV12 1/1, YV16 1/0, YV411 2/0, YUY2 1/0, others 0/0.
int ChromaShiftX(PixelType type);
int ChromaShiftY(PixelType type);

int BytesPerSample(SampleType type);  // 1, 2, 3, 4, 4; 0 for kNone

struct VideoInfo {
  int width = 0;  // 0: no video
  int height = 0;
  PixelType pixel_type = PixelType::kNone;
  uint32_t fps_numerator = 0;  // reduced by their gcd; 0/0 without video
  uint32_t fps_denominator = 0;
  int num_frames = 0;
  bool field_based = false;
  // GetParity(0): a top field, or a frame whose top field comes first; field-based clips
  // alternate from it.
  bool top_field_first = false;

  int audio_rate = 0;  // 0: no audio
  int channels = 0;
  SampleType sample_type = SampleType::kNone;
  int64_t num_audio_samples = 0;  // sample frames (all channels)

  bool HasVideo() const { return width != 0; }
  bool HasAudio() const { return audio_rate != 0; }

  // Sets the frame rate reduced by the gcd (0/0 stays 0/0).
  void SetFps(uint64_t numerator, uint64_t denominator);
  double Fps() const;

  int BytesPerChannelSample() const { return BytesPerSample(sample_type); }
  int BytesPerAudioSample() const { return channels * BytesPerSample(sample_type); }

  // S(f): the first audio sample of frame f, floor(f * rate * fps_den / fps_num); 0 without video.
  int64_t AudioSamplesFromFrames(int64_t frames) const;
  // The frame that holds audio sample s: floor(s * fps_num / (fps_den * rate)).
  int64_t FramesFromAudioSamples(int64_t samples) const;

  void RemoveVideo();  // width, height, fps, frames to 0
  void RemoveAudio();

  bool Parity(int64_t frame) const {
    return field_based ? top_field_first != (frame & 1) : top_field_first;
  }  // rate, channels, sample count to 0
};

uint64_t Gcd(uint64_t a, uint64_t b);

// `frames` as a clip's frame count; throws Error ("<function>: the clip would have N frames, ...")
// when it is negative or more than a clip can hold.
int CheckedFrameCount(int64_t frames, const char* function);

}  // namespace avs
