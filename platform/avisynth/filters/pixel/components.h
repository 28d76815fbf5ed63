// Sample access by colour component, so that one loop serves packed and planar formats alike.
// Components are B, G, R (, A) for RGB and Y, U, V for YUV; rows are top row first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/avisynth/clip.h"
#include "platform/avisynth/function_table.h"
#include "platform/avisynth/video_frame.h"

namespace avs {

// One colour component of a frame: its plane, its byte offset in a pixel's group, the bytes from
// one sample to the next, and its subsampling.
struct Component {
  int plane;
  int offset;
  int step;
  int shift_x;
  int shift_y;
};

std::vector<Component> ComponentsOf(PixelType type);

// Indices into ComponentsOf for the two families.
enum { kCompB = 0, kCompG = 1, kCompR = 2, kCompA = 3 };
enum { kCompY = 0, kCompU = 1, kCompV = 2 };

// A component of one frame, addressed in its own (subsampled) coordinates.
template <class Byte>
class ComponentView {
 public:
  template <class Frame>
  ComponentView(Frame& frame, const Component& c)
      : base_(frame.Data(c.plane) + c.offset),
        pitch_(frame.Pitch(c.plane)),
        step_(c.step),
        width_(frame.Width() >> c.shift_x),
        height_(frame.Height() >> c.shift_y) {}

  int Width() const { return width_; }
  int Height() const { return height_; }
  Byte& At(int x, int y) const {
    return base_[static_cast<size_t>(y) * pitch_ + static_cast<size_t>(x) * step_];
  }

 private:
  Byte* base_;
  int pitch_;
  int step_;
  int width_;
  int height_;
};

using ConstView = ComponentView<const uint8_t>;
using MutableView = ComponentView<uint8_t>;

// A writable copy of a frame.
std::shared_ptr<VideoFrame> CopyFrame(const VideoFrame& frame);

// Clamps and rounds to a byte.
inline uint8_t RoundByte(double v) {
  return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : static_cast<int>(v + 0.5));
}
inline uint8_t ClampByte(int v) {
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Maps every sample of each component through its table; a null table leaves it alone.
void ApplyTables(VideoFrame& frame, const std::vector<const uint8_t*>& tables);

// A clip whose frame n is a copy of the child's frame n changed in place by `change`.
using FrameChange = std::function<void(VideoFrame& frame, int n)>;
PClip ChangeFrames(PClip child, FrameChange change);

// The clip in another pixel type through the script's converters (unchanged when it has it);
// `matrix` "" is the converters' default.
PClip ConvertTo(Environment& env, const PClip& clip, PixelType type,
                const std::string& matrix = "");

// The clip's properties; a clip without video is an error of `filter`.
const VideoInfo& VideoOf(const PClip& clip, const std::string& filter);

// The name of a clip's pixel type for messages.
const char* FormatName(PixelType type);

}  // namespace avs
