// ColorBars (SMPTE bars) and ColorBarsHD (the HD multiformat bars, YV24) at 30000/1001 fps for one
// hour, with a 440 Hz test tone.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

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

// ---- ColorBarsHD. Rows are 7/12, 1/12, 1/12 and 3/12 of the height; columns are laid out in
// 56ths of the width (the side blocks 7/56, a bar 6/56), so every cell edge is one of those.

struct Ycc {
  uint8_t y, u, v;
};

// Rec.709 studio-range values of an R'G'B' colour given as fractions of full scale.
Ycc Rec709(double r, double g, double b) {
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  auto code = [](double v) { return static_cast<uint8_t>(std::lround(v)); };
  return {code(16 + 219 * y), code(128 + 224 * (b - y) / 1.8556),
          code(128 + 224 * (r - y) / 1.5748)};
}

Ycc Grey(double level) {
  return {static_cast<uint8_t>(std::lround(16 + 219 * level)), 128, 128};
}

struct Cell {
  int end;  // the right edge, in 56ths of the width
  Ycc color;
  bool ramp = false;
};

std::vector<Cell> HdRow(int row) {
  const double k = 0.75;
  switch (row) {
    case 0:  // 40% grey sides around the 75% bars
      return {{7, Grey(0.4)},        {13, Rec709(k, k, k)}, {19, Rec709(k, k, 0)},
              {25, Rec709(0, k, k)}, {31, Rec709(0, k, 0)}, {37, Rec709(k, 0, k)},
              {43, Rec709(k, 0, 0)}, {49, Rec709(0, 0, k)}, {56, Grey(0.4)}};
    case 1:
      return {{7, Rec709(0, 1, 1)}, {13, Grey(1)}, {49, Grey(k)}, {56, Rec709(0, 0, 1)}};
    case 2:
      return {{7, Rec709(1, 1, 0)}, {13, Grey(0)}, {49, Grey(0), true}, {56, Rec709(1, 0, 0)}};
    default:  // 15% grey sides, black, white, black, the pluge (-2%, 0, +2%, 0, +4%), black
      return {{7, Grey(0.15)},   {16, Grey(0)}, {28, Grey(1)},    {33, Grey(0)},
              {35, Grey(-0.02)}, {37, Grey(0)}, {39, Grey(0.02)}, {41, Grey(0)},
              {43, Grey(0.04)},  {49, Grey(0)}, {56, Grey(0.15)}};
  }
}

PVideoFrame HdBars(const VideoInfo& vi) {
  auto frame = VideoFrame::Create(vi);
  const int w = vi.width, h = vi.height;
  for (int y = 0; y < h; ++y) {
    const int twelfths = y * 12 / h;
    const std::vector<Cell> cells = HdRow(twelfths < 7   ? 0
                                          : twelfths < 8 ? 1
                                          : twelfths < 9 ? 2
                                                         : 3);
    size_t c = 0;
    int start = 0;
    for (int x = 0; x < w; ++x) {
      while (x >= cells[c].end * w / 56) {
        start = cells[c].end * w / 56;
        ++c;
      }
      Ycc v = cells[c].color;
      if (cells[c].ramp) {
        // Black to 100% white across the cell.
        const int span = std::max(1, cells[c].end * w / 56 - start - 1);
        v.y = static_cast<uint8_t>(16 + (219 * (x - start) + span / 2) / span);
      }
      frame->Data(kPlaneY)[y * frame->Pitch(kPlaneY) + x] = v.y;
      frame->Data(kPlaneU)[y * frame->Pitch(kPlaneU) + x] = v.u;
      frame->Data(kPlaneV)[y * frame->Pitch(kPlaneV) + x] = v.v;
    }
  }
  return frame;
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

// An hour at 30000/1001 fps with 48 kHz float stereo.
void SetBarsTiming(VideoInfo& vi) {
  vi.SetFps(30000, 1001);
  vi.num_frames = kFrames;
  vi.audio_rate = kAudioRate;
  vi.channels = 2;
  vi.sample_type = SampleType::kFloat;
  vi.num_audio_samples = vi.AudioSamplesFromFrames(kFrames);
}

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
  SetBarsTiming(vi);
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

Value CreateHd(const Arguments& a, Environment& env) {
  VideoInfo vi;
  vi.width = a[0].IntOr(1288);
  vi.height = a[1].IntOr(720);
  vi.pixel_type = PixelType::kYV24;
  if (!a[2].IsVoid() &&
      (!ParsePixelType(a[2].AsString(), &vi.pixel_type) || vi.pixel_type != PixelType::kYV24)) {
    env.ThrowError("ColorBarsHD: pixel_type must be \"YV24\"");
  }
  if (const char* problem = FrameSizeProblem(vi.width, vi.height, vi.pixel_type)) {
    env.ThrowError(std::string("ColorBarsHD: ") + problem);
  }
  SetBarsTiming(vi);
  return Value(std::make_shared<ColorBars>(vi, HdBars(vi)));
}

}  // namespace

void RegisterColorBars(FunctionTable& table) {
  table.Add("ColorBars", "[width]i[height]i[pixel_type]s[staticframes]b", Create);
  table.Add("ColorBarsHD", "[width]i[height]i[pixel_type]s", CreateHd);
}

}  // namespace avs
