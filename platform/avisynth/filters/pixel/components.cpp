/*
 * Describes where the samples of each pixel format lie, and builds the shared helpers for pixel
 * filters on that. ComponentsOf gives the layout that views use to reach samples, and ApplyTables
 * walks those views to map a frame in place. ChangeFrames wraps a callback in a clip that copies
 * each child frame before changing it, so the child's frame stays intact. The other helpers
 * convert clips and check or name their formats.
 */
#include "platform/avisynth/filters/pixel/components.h"

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/filter_clip.h"

namespace avs {

std::vector<Component> ComponentsOf(PixelType type) {
  switch (type) {
    case PixelType::kRGB24:
      return {{0, 0, 3, 0, 0}, {0, 1, 3, 0, 0}, {0, 2, 3, 0, 0}};
    case PixelType::kRGB32:
      return {{0, 0, 4, 0, 0}, {0, 1, 4, 0, 0}, {0, 2, 4, 0, 0}, {0, 3, 4, 0, 0}};
    case PixelType::kYUY2:
      // YUY2 stores two pixels as the bytes Y0 U Y1 V: luma is at each second byte, while U and V
      // recur every four bytes and serve two columns.
      return {{0, 0, 2, 0, 0}, {0, 1, 4, 1, 0}, {0, 3, 4, 1, 0}};
    case PixelType::kY8:
      return {{0, 0, 1, 0, 0}};
    default: {
      int sx = ChromaShiftX(type);
      int sy = ChromaShiftY(type);
      return {{0, 0, 1, 0, 0}, {1, 0, 1, sx, sy}, {2, 0, 1, sx, sy}};
    }
  }
}

std::shared_ptr<VideoFrame> CopyFrame(const VideoFrame& frame) {
  auto out = std::make_shared<VideoFrame>(frame.Width(), frame.Height(), frame.Type(),
                                          VideoFrame::ForOverwrite{});
  out->CopyFrom(frame);
  return out;
}

void ApplyTables(VideoFrame& frame, const std::vector<const uint8_t*>& tables) {
  std::vector<Component> comps = ComponentsOf(frame.Type());
  // Stops at the shorter list, so components without a table entry keep their values.
  for (size_t c = 0; c < comps.size() && c < tables.size(); ++c) {
    if (tables[c] == nullptr)
      continue;
    MutableView view(frame, comps[c]);
    const uint8_t* t = tables[c];
    for (int y = 0; y < view.Height(); ++y) {
      for (int x = 0; x < view.Width(); ++x) {
        uint8_t& s = view.At(x, y);
        s = t[s];
      }
    }
  }
}

namespace {

class ChangedClip : public FilterClip {
 public:
  ChangedClip(PClip child, FrameChange change)
      : FilterClip(std::move(child)), change_(std::move(change)) {}

 protected:
  PVideoFrame Frame(int n) override {
    std::shared_ptr<VideoFrame> out = CopyFrame(*child_->GetFrame(n));
    change_(*out, n);
    return out;
  }

 private:
  FrameChange change_;
};

}  // namespace

PClip ChangeFrames(PClip child, FrameChange change) {
  return std::make_shared<ChangedClip>(std::move(child), std::move(change));
}

PClip ConvertTo(Environment& env, const PClip& clip, PixelType type, const std::string& matrix) {
  // Returning the clip itself avoids a pointless conversion, and callers may rely on it for types
  // they already have.
  if (clip->GetVideoInfo().pixel_type == type)
    return clip;
  std::vector<std::pair<std::string, Value>> named;
  // The argument is left out when empty, so the converter applies its own default.
  if (!matrix.empty())
    named.emplace_back("matrix", Value(matrix));
  return env.Invoke(std::string("ConvertTo") + PixelTypeName(type), {Value(clip)}, named).AsClip();
}

const VideoInfo& VideoOf(const PClip& clip, const std::string& filter) {
  const VideoInfo& vi = clip->GetVideoInfo();
  if (!vi.HasVideo())
    throw Error(filter + ": the clip has no video");
  return vi;
}

const char* FormatName(PixelType type) {
  const char* name = PixelTypeName(type);
  // A type with an empty name gets a readable phrase for error messages.
  return *name ? name : "a clip without video";
}

}  // namespace avs
