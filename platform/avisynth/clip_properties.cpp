// The clip properties: functions of one clip, so `c.Width`, `Width(c)` and a bare `Width` work.
#include "platform/avisynth/core_functions.h"

namespace avs {

namespace {

using Property = Value (*)(const VideoInfo& vi);

// Ties a script function name to the code that reads its value. The getters capture nothing, so
// they fit a plain function pointer.
struct PropertyRow {
  const char* name;
  Property get;
};

// Limits a 64-bit count to what a script int can hold. Thirteen hours at 48 kHz are 2246400000
// samples, so AudioLength reports 2147483647 while AudioLengthF gives the full count.
int Clamped(int64_t v) {
  return static_cast<int>(std::min<int64_t>(v, INT32_MAX));
}

// The getters see just the VideoInfo, so reading a property renders no frame and decodes no audio.
// A property that needs the clip itself or an argument does not fit here and is registered on its
// own, as GetParity is.
const PropertyRow kProperties[] = {
    {"Width", [](const VideoInfo& vi) { return Value(vi.width); }},
    {"Height", [](const VideoInfo& vi) { return Value(vi.height); }},
    {"FrameCount", [](const VideoInfo& vi) { return Value(vi.num_frames); }},
    {"FrameRate", [](const VideoInfo& vi) { return Value(vi.Fps()); }},
    {"FrameRateNumerator", [](const VideoInfo& vi) { return Value(Clamped(vi.fps_numerator)); }},
    {"FrameRateDenominator",
     [](const VideoInfo& vi) { return Value(Clamped(vi.fps_denominator)); }},
    {"AudioRate", [](const VideoInfo& vi) { return Value(vi.audio_rate); }},
    {"AudioLength", [](const VideoInfo& vi) { return Value(Clamped(vi.num_audio_samples)); }},
    {"AudioLengthF",
     [](const VideoInfo& vi) { return Value(static_cast<double>(vi.num_audio_samples)); }},
    {"AudioDuration",
     [](const VideoInfo& vi) {
       // Tested first so that a clip without audio gives 0.0 and is not divided by its rate. With
       // audio, 441000 samples at 44100 Hz give 10.0 seconds.
       return Value(vi.HasAudio() ? static_cast<double>(vi.num_audio_samples) / vi.audio_rate
                                  : 0.0);
     }},
    {"AudioChannels", [](const VideoInfo& vi) { return Value(vi.HasAudio() ? vi.channels : 0); }},
    {"AudioBits", [](const VideoInfo& vi) { return Value(vi.BytesPerChannelSample() * 8); }},
    {"IsAudioFloat",
     [](const VideoInfo& vi) { return Value(vi.sample_type == SampleType::kFloat); }},
    {"IsAudioInt",
     [](const VideoInfo& vi) {
       // The HasAudio test makes this false for a clip without audio, whatever its sample_type
       // field holds.
       return Value(vi.HasAudio() && vi.sample_type != SampleType::kFloat);
     }},
    {"HasAudio", [](const VideoInfo& vi) { return Value(vi.HasAudio()); }},
    {"HasVideo", [](const VideoInfo& vi) { return Value(vi.HasVideo()); }},
    {"IsRGB", [](const VideoInfo& vi) { return Value(IsRGB(vi.pixel_type)); }},
    {"IsRGB24", [](const VideoInfo& vi) { return Value(vi.pixel_type == PixelType::kRGB24); }},
    {"IsRGB32", [](const VideoInfo& vi) { return Value(vi.pixel_type == PixelType::kRGB32); }},
    {"IsYUV", [](const VideoInfo& vi) { return Value(IsYUV(vi.pixel_type)); }},
    {"IsYUY2", [](const VideoInfo& vi) { return Value(vi.pixel_type == PixelType::kYUY2); }},
    {"IsYV12", [](const VideoInfo& vi) { return Value(vi.pixel_type == PixelType::kYV12); }},
    {"IsYV16", [](const VideoInfo& vi) { return Value(vi.pixel_type == PixelType::kYV16); }},
    {"IsYV24", [](const VideoInfo& vi) { return Value(vi.pixel_type == PixelType::kYV24); }},
    {"IsY8", [](const VideoInfo& vi) { return Value(vi.pixel_type == PixelType::kY8); }},
    {"IsYV411", [](const VideoInfo& vi) { return Value(vi.pixel_type == PixelType::kYV411); }},
    {"IsPlanar", [](const VideoInfo& vi) { return Value(IsPlanar(vi.pixel_type)); }},
    {"IsInterleaved",
     [](const VideoInfo& vi) { return Value(vi.HasVideo() && !IsPlanar(vi.pixel_type)); }},
    {"IsFieldBased", [](const VideoInfo& vi) { return Value(vi.field_based); }},
    {"IsFrameBased", [](const VideoInfo& vi) { return Value(!vi.field_based); }},
    {"PixelType", [](const VideoInfo& vi) { return Value(PixelTypeName(vi.pixel_type)); }},
};

}  // namespace

// A new row in kProperties is registered here with no further change, as a function taking one
// clip.
void RegisterClipProperties(FunctionTable& table) {
  for (const PropertyRow& row : kProperties) {
    // Copied so that the stored lambda holds the function pointer itself and no reference to the
    // loop variable.
    Property get = row.get;
    table.Add(row.name, "c", [get](const Arguments& a, Environment&) {
      return get(a[0].AsClip()->GetVideoInfo());
    });
  }
  // Asks the clip and not its VideoInfo, because a clip may override GetParity to answer
  // differently from frame to frame. Without n it answers for frame 0.
  table.Add("GetParity", "c[n]i", [](const Arguments& a, Environment&) {
    return Value(a[0].AsClip()->GetParity(a[1].IntOr(0)));
  });
}

}  // namespace avs
