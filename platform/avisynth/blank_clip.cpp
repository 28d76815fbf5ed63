// BlankClip: a clip of one colour and silence, taking what is not given from a template clip.
#include <strings.h>

#include <cmath>

#include "platform/avisynth/core_functions.h"
#include "platform/avisynth/picture.h"

namespace avs {

namespace {

// Every frame number gets the same shared frame, so the picture is painted once, in Create. Audio
// is not overridden, which leaves Clip's default of zero bytes to supply the silence.
class BlankClip : public Clip {
 public:
  BlankClip(const VideoInfo& vi, PVideoFrame frame) : vi_(vi), frame_(std::move(frame)) {}
  const VideoInfo& GetVideoInfo() const override { return vi_; }

 protected:
  PVideoFrame Frame(int) override { return frame_; }

 private:
  VideoInfo vi_;
  PVideoFrame frame_;
};

// Argument positions, the same in both overloads.
enum Arg {
  // The order must match the parameters in both signature strings, because arguments are read from
  // the call by these numbers.
  kTemplate,
  kLength,
  kWidth,
  kHeight,
  kPixelType,
  kFps,
  kFpsDenominator,
  kAudioRate,
  kChannels,    // stereo (bool) or channels (int)
  kSampleType,  // sixteen_bit (bool) or sample_type (string)
  kColor,
  kColorYuv,
  kClip,
};

// Covers positions kTemplate to kAudioRate. Both overloads append two audio parameters of their
// own, then color, color_yuv and clip.
constexpr const char* kCommonSignature =
    "c*[length]i[width]i[height]i[pixel_type]s[fps]f[fps_denominator]i[audio_rate]i";

// A float rate stored as round(fps * 2^k) / 2^k with the first k that gives a numerator of at
// least 2^24, then reduced: 25 gives 25/1, 29.97 gives 31425823/1048576.
void SetFloatFps(VideoInfo* vi, double fps) {
  uint64_t den = 1;
  // The second limit stops the doubling at 2^30 for very low rates: at 0.01 fps the product is
  // then about 10.7 million, still short of 2^24.
  while (fps * den < (1 << 24) && den < (uint64_t{1} << 30)) {
    den <<= 1;
  }
  vi->SetFps(static_cast<uint64_t>(std::llround(fps * den)), den);
}

// With neither argument the rate in vi stays as it is. fps alone becomes a fraction in
// SetFloatFps; together with fps_denominator it is the numerator, so 30000 and 1001 give
// 30000/1001.
void SetFps(const Arguments& a, VideoInfo* vi, Environment& env) {
  if (a[kFps].IsVoid() && a[kFpsDenominator].IsVoid()) {
    return;
  }
  double fps = a[kFps].FloatOr(vi->Fps() > 0 ? vi->Fps() : 24.0);
  // The negated test also refuses NaN, for which fps > 0 is false.
  if (!(fps > 0) || fps > 1000000) {
    env.ThrowError("BlankClip: fps must be greater than 0 and at most 1000000");
  }
  if (a[kFpsDenominator].IsVoid()) {
    SetFloatFps(vi, fps);
    return;
  }
  int den = a[kFpsDenominator].AsInt();
  if (den <= 0) {
    env.ThrowError("BlankClip: fps_denominator must be greater than 0");
  }
  // The numerator is a whole number here: 29.97 with denominator 1 becomes 30/1, and 0.4 rounds to
  // 0, which the next test rejects.
  vi->SetFps(static_cast<uint64_t>(std::llround(fps)), static_cast<uint64_t>(den));
  if (vi->fps_numerator == 0) {
    env.ThrowError("BlankClip: fps must be greater than 0");
  }
}

// Matches without regard to case. *type is left unchanged when the name is unknown.
bool ParseSampleType(const std::string& name, SampleType* type) {
  static const struct {
    const char* name;
    SampleType type;
  } kTypes[] = {{"8bit", SampleType::kInt8},
                {"16bit", SampleType::kInt16},
                {"24bit", SampleType::kInt24},
                {"32bit", SampleType::kInt32},
                {"float", SampleType::kFloat}};
  for (const auto& t : kTypes) {
    if (strcasecmp(name.c_str(), t.name) == 0) {
      *type = t.type;
      return true;
    }
  }
  return false;
}

void SetAudio(const Arguments& a, bool stereo_form, VideoInfo* vi, Environment& env) {
  bool given = !a[kAudioRate].IsVoid() || !a[kChannels].IsVoid() || !a[kSampleType].IsVoid();
  // One audio argument is enough to give a silent template an audio track; the arguments left out
  // then take these values.
  if (!vi->HasAudio() && given) {
    vi->audio_rate = 44100;
    vi->channels = 1;
    vi->sample_type = SampleType::kInt16;
  }
  if (!a[kAudioRate].IsVoid()) {
    vi->audio_rate = a[kAudioRate].AsInt();
    if (vi->audio_rate < 0 || vi->audio_rate > 1000000) {
      env.ThrowError("BlankClip: audio_rate must be between 0 and 1000000");
    }
  }
  // The two overloads keep different types at the same positions, so stereo_form must agree with
  // the signature that was matched.
  if (stereo_form) {
    if (!a[kChannels].IsVoid()) {
      vi->channels = a[kChannels].AsBool() ? 2 : 1;
    }
    if (!a[kSampleType].IsVoid()) {
      vi->sample_type = a[kSampleType].AsBool() ? SampleType::kInt16 : SampleType::kFloat;
    }
  } else {
    if (!a[kChannels].IsVoid()) {
      vi->channels = a[kChannels].AsInt();
      if (vi->channels < 1 || vi->channels > 64) {
        env.ThrowError("BlankClip: channels must be between 1 and 64");
      }
    }
    if (!a[kSampleType].IsVoid() && !ParseSampleType(a[kSampleType].AsString(), &vi->sample_type)) {
      env.ThrowError(
          "BlankClip: sample_type must be \"8bit\", \"16bit\", \"24bit\", \"32bit\" "
          "or \"float\"");
    }
  }
}

void SetVideo(const Arguments& a, VideoInfo* vi, Environment& env) {
  bool given = !a[kWidth].IsVoid() || !a[kHeight].IsVoid() || !a[kPixelType].IsVoid();
  // A template without video gets a picture as soon as a size or pixel type is given. Its rate is
  // set here too, which is why SetFps has to run afterwards.
  if (!vi->HasVideo() && given) {
    vi->width = 640;
    vi->height = 480;
    vi->pixel_type = PixelType::kRGB32;
    vi->SetFps(24, 1);
  }
  vi->width = a[kWidth].IntOr(vi->width);
  vi->height = a[kHeight].IntOr(vi->height);
  if (!a[kPixelType].IsVoid() && !ParsePixelType(a[kPixelType].AsString(), &vi->pixel_type)) {
    env.ThrowError(
        "BlankClip: pixel_type must be \"RGB24\", \"RGB32\", \"YUY2\", \"YV12\", "
        "\"YV16\", \"YV24\", \"Y8\" or \"YV411\"");
  }
}

// color_yuv wins over color when both are given. An RGB color is converted first if the clip is
// YUV.
PVideoFrame ColoredFrame(const Arguments& a, const VideoInfo& vi, Environment& env) {
  if (!a[kColorYuv].IsVoid()) {
    if (!IsYUV(vi.pixel_type)) {
      env.ThrowError("BlankClip: color_yuv only valid for YUV color spaces");
    }
    // The bytes are taken from high to low and the top one is dropped: 0x108080 gives 0x10, 0x80,
    // 0x80.
    uint32_t c = static_cast<uint32_t>(a[kColorYuv].AsInt());
    return SolidYuvFrame(vi.width, vi.height, vi.pixel_type,
                         YuvColor{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
  }
  uint32_t c = static_cast<uint32_t>(a[kColor].IntOr(0));
  if (IsYUV(vi.pixel_type)) {
    return SolidYuvFrame(vi.width, vi.height, vi.pixel_type,
                         RgbToYuv601((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, false));
  }
  // The whole 32-bit value is stored, top byte included. The cast makes the multiplication run in
  // size_t, so a large picture does not overflow int.
  std::vector<uint32_t> argb(static_cast<size_t>(vi.width) * vi.height, c);
  return FrameFromArgb(argb, vi.width, vi.height, vi.pixel_type, false);
}

// Used when there is no template: 240 frames at 24 fps, or 10 seconds. The sample count is left to
// Create, which works it out from the final length.
VideoInfo DefaultInfo() {
  VideoInfo vi;
  vi.width = 640;
  vi.height = 480;
  vi.pixel_type = PixelType::kRGB32;
  vi.SetFps(24, 1);
  vi.num_frames = 240;
  vi.audio_rate = 44100;
  vi.channels = 1;
  vi.sample_type = SampleType::kInt16;
  return vi;
}

Value Create(const Arguments& a, bool stereo_form, Environment& env) {
  const ValueArray& templates = a[kTemplate].AsArray();
  // A template can come as a leading clip or as the named clip argument, and both ways are counted
  // together.
  if (templates.size() + (a[kClip].IsVoid() ? 0 : 1) > 1) {
    env.ThrowError("BlankClip: only one template clip is allowed");
  }
  PClip source = templates.empty() ? a[kClip].ClipOr(nullptr) : templates[0].AsClip();
  VideoInfo vi = source ? source->GetVideoInfo() : DefaultInfo();
  vi.field_based = false;
  int64_t template_samples = vi.num_audio_samples;
  // SetVideo may set the rate to 24, so it must come before SetFps or it would overwrite the rate
  // the caller asked for.
  SetVideo(a, &vi, env);
  SetFps(a, &vi, env);
  SetAudio(a, stereo_form, &vi, env);
  // Audio-only results still count their length in frames of the given (or default) rate.
  VideoInfo timing = vi;
  if (timing.fps_numerator == 0) {
    timing.SetFps(24, 1);
  }
  int64_t length = vi.num_frames;
  if (source && !source->GetVideoInfo().HasVideo() && vi.audio_rate > 0) {
    // The template's audio length in frames, rounded up: at 24 fps and 44100 Hz, 44100 samples
    // give 24 frames and 44101 give 25.
    length = (template_samples * timing.fps_numerator +
              int64_t{timing.fps_denominator} * vi.audio_rate - 1) /
             (int64_t{timing.fps_denominator} * vi.audio_rate);
  }
  // A length argument replaces the derived one, which is capped first because IntOr works on int.
  length = a[kLength].IntOr(static_cast<int>(std::min<int64_t>(length, INT32_MAX)));
  if (length < 0) {
    env.ThrowError("BlankClip: length must be 0 or more");
  }
  vi.num_frames = vi.HasVideo() ? static_cast<int>(length) : 0;
  if (!vi.HasAudio()) {
    vi.RemoveAudio();
  }
  // Counted from length and not from vi.num_frames, which is 0 for an audio-only result. The
  // defaults give 240 / 24 * 44100 = 441000 samples.
  vi.num_audio_samples = vi.HasAudio() ? timing.AudioSamplesFromFrames(length) : 0;
  if (!vi.HasVideo()) {
    vi.RemoveVideo();
  }
  PVideoFrame frame;
  if (vi.HasVideo()) {
    // Checked before ColoredFrame, which allocates width * height pixels for RGB clips. A null
    // result means the size is usable.
    if (const char* problem = FrameSizeProblem(vi.width, vi.height, vi.pixel_type)) {
      env.ThrowError(std::string("BlankClip: ") + problem);
    }
    frame = ColoredFrame(a, vi, env);
  }
  return Value(std::make_shared<BlankClip>(vi, std::move(frame)));
}

}  // namespace

// Both overloads share one name and differ in the two parameters after audio_rate; the lambda
// passes on which form was matched.
void RegisterBlankClip(FunctionTable& table) {
  table.Add("BlankClip",
            std::string(kCommonSignature) + "[stereo]b[sixteen_bit]b[color]i[color_yuv]i[clip]c",
            [](const Arguments& a, Environment& env) { return Create(a, true, env); });
  table.Add("BlankClip",
            std::string(kCommonSignature) + "[channels]i[sample_type]s[color]i[color_yuv]i[clip]c",
            [](const Arguments& a, Environment& env) { return Create(a, false, env); });
}

}  // namespace avs
