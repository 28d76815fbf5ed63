// ColorBars: SMPTE colour bars at 30000/1001 fps for one hour, with a 440 Hz test tone.
#include <cmath>
#include <numbers>

#include "platform/avisynth/core_functions.h"
#include "platform/avisynth/picture.h"

namespace avs {

namespace {

constexpr int kFrames = 107892;
constexpr int kAudioRate = 48000;

// Studio-range RGB, as the bars are defined: 75% bars, the reversed castellations, and the bottom
// row of -I, white, +Q, black and the pluge (below black, black, above black).
constexpr uint32_t kTopBars[7] = {0xB4B4B4, 0xB4B410, 0x10B4B4, 0x10B410,
                                  0xB410B4, 0xB41010, 0x1010B4};
constexpr uint32_t kMiddleBars[7] = {0x1010B4, 0x101010, 0xB410B4, 0x101010,
                                     0x10B4B4, 0x101010, 0xB4B4B4};
constexpr uint32_t kBottomLeft[4] = {0x10466A, 0xEBEBEB, 0x481076, 0x101010};
constexpr uint32_t kPluge[4] = {0x070707, 0x101010, 0x191919, 0x101010};

uint32_t BarColor(int x, int y, int w, int h) {
  if (y < h * 2 / 3) {
    return kTopBars[x * 7 / w];
  }
  if (y < h * 3 / 4) {
    return kMiddleBars[x * 7 / w];
  }
  // The bottom row: four bars over the first 5/7 of the width, then the pluge's three narrow
  // bars (1/21 each) and black.
  int left = w * 5 / 7;
  if (x < left) {
    return kBottomLeft[std::min(x * 4 / left, 3)];
  }
  int pluge = (x - left) * 21 / w;
  return kPluge[std::min(pluge, 3)];
}

class ColorBars : public Clip {
 public:
  ColorBars(const VideoInfo& vi, PVideoFrame frame) : vi_(vi), frame_(std::move(frame)) {}
  const VideoInfo& GetVideoInfo() const override { return vi_; }

 protected:
  PVideoFrame Frame(int) override { return frame_; }

  // Left: a full-scale 440 Hz sine. Right: the same, on every other second.
  void Audio(void* buffer, int64_t start, int64_t count) override {
    auto* out = static_cast<float*>(buffer);
    for (int64_t i = 0; i < count; ++i) {
      int64_t n = start + i;
      double phase =
          2 * std::numbers::pi * 440.0 * static_cast<double>(n % kAudioRate) / kAudioRate;
      float s = static_cast<float>(std::sin(phase));
      out[2 * i] = s;
      out[2 * i + 1] = n % (2 * kAudioRate) > kAudioRate ? s : 0.0f;
    }
  }

 private:
  VideoInfo vi_;
  PVideoFrame frame_;
};

Value Create(const Arguments& a, Environment& env) {
  VideoInfo vi;
  vi.width = a[0].IntOr(640);
  vi.height = a[1].IntOr(480);
  vi.pixel_type = PixelType::kRGB32;
  if (!a[2].IsVoid() && !ParsePixelType(a[2].AsString(), &vi.pixel_type)) {
    env.ThrowError(
        "ColorBars: pixel_type must be \"RGB32\", \"RGB24\", \"YUY2\", \"YV12\", "
        "\"YV16\", \"YV24\", \"Y8\" or \"YV411\"");
  }
  if (const char* problem = FrameSizeProblem(vi.width, vi.height, vi.pixel_type)) {
    env.ThrowError(std::string("ColorBars: ") + problem);
  }
  vi.SetFps(30000, 1001);
  vi.num_frames = kFrames;
  vi.audio_rate = kAudioRate;
  vi.channels = 2;
  vi.sample_type = SampleType::kFloat;
  vi.num_audio_samples = vi.AudioSamplesFromFrames(kFrames);
  std::vector<uint32_t> argb(static_cast<size_t>(vi.width) * vi.height);
  for (int y = 0; y < vi.height; ++y) {
    for (int x = 0; x < vi.width; ++x) {
      argb[static_cast<size_t>(y) * vi.width + x] =
          0xFF000000 | BarColor(x, y, vi.width, vi.height);
    }
  }
  // The bars are studio-range values already, so YUV takes them without range scaling.
  PVideoFrame frame = FrameFromArgb(argb, vi.width, vi.height, vi.pixel_type, true);
  return Value(std::make_shared<ColorBars>(vi, std::move(frame)));
}

}  // namespace

void RegisterColorBars(FunctionTable& table) {
  table.Add("ColorBars", "[width]i[height]i[pixel_type]s[staticframes]b", Create);
}

}  // namespace avs
