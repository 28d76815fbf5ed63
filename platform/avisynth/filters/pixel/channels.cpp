// Moving colour channels between clips: MergeRGB, MergeARGB, ShowRed/Green/Blue/Alpha, UToY,
// VToY, UToY8, VToY8, YToUV and SwapUV.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/filter_clip.h"
#include "platform/avisynth/filters/pixel/components.h"
#include "platform/avisynth/filters/registration.h"
#include "platform/avisynth/picture.h"

namespace avs {

namespace {

// Copies one component of a frame into another of the same size (in samples).
void CopyComponent(const VideoFrame& from, const Component& fc, VideoFrame& to,
                   const Component& tc) {
  // Sizes are in samples of each component, not in pixels of the frame, so the U plane of a
  // 640x480 YV12 frame fits the luma of a 320x240 one. If the two sizes differ, only the common
  // top left area is written.
  ConstView s(from, fc);
  MutableView d(to, tc);
  for (int y = 0; y < std::min(s.Height(), d.Height()); ++y)
    for (int x = 0; x < std::min(s.Width(), d.Width()); ++x)
      d.At(x, y) = s.At(x, y);
}

// Sets every sample of one component to a constant. In packed formats the view steps over the
// neighbouring components, so they keep their values.
void Fill(VideoFrame& f, const Component& c, uint8_t value) {
  MutableView d(f, c);
  for (int y = 0; y < d.Height(); ++y)
    for (int x = 0; x < d.Width(); ++x)
      d.At(x, y) = value;
}

// Builds each frame from parts of several clips: output component `to` comes from component
// `from` of `clip` (both as ComponentsOf numbers), or is `value` when from is -1.
class Assemble : public FilterClip {
 public:
  // One output component and its source. `clip` may be null only when `from` is -1, and `value` is
  // ignored for the other parts.
  struct Part {
    PClip clip;
    int from;
    int to;
    uint8_t value;
  };
  // `first` becomes the child of the base class, while `vi` replaces the description of the
  // output, because type and size may both differ from those of `first`.
  Assemble(PClip first, VideoInfo vi, std::vector<Part> parts)
      : FilterClip(std::move(first)), parts_(std::move(parts)) {
    vi_ = vi;
  }

 protected:
  // The output frame is newly created, not copied from a source, so the parts have to cover each
  // component of the output type between them.
  PVideoFrame Frame(int n) override {
    auto out = VideoFrame::Create(vi_);
    std::vector<Component> oc = ComponentsOf(vi_.pixel_type);
    for (const Part& p : parts_) {
      if (p.from < 0) {
        Fill(*out, oc[p.to], p.value);
        continue;
      }
      // Each part asks for its frame separately, so ShowRed from RGB32 to RGB32 requests frame n
      // of the same clip four times.
      PVideoFrame f = p.clip->GetFrame(n);
      // The source layout comes from the type of the fetched frame, so parts of one output may
      // come from clips of different formats.
      CopyComponent(*f, ComponentsOf(f->Type())[p.from], *out, oc[p.to]);
    }
    return out;
  }

 private:
  std::vector<Part> parts_;
};

// The component of a clip that feeds RGB channel `rgb`: that channel of RGB, the luma of YUV.
int FeedOf(const PClip& clip, int rgb) {
  // The two index families overlap: 0 is blue in RGB but luma in YUV, so a channel number may not
  // be used on a YUV clip directly.
  return IsRGB(clip->GetVideoInfo().pixel_type) ? rgb : kCompY;
}

// MergeRGB / MergeARGB: `clips` in the order A (only for MergeARGB), R, G, B.
Value MakeMergeRgb(const std::vector<PClip>& clips, PixelType type, const std::string& filter) {
  // The first clip sets the size that the others must match. It also supplies the remaining
  // properties of the result, which for MergeARGB means those of the alpha clip.
  const VideoInfo& first = VideoOf(clips[0], filter);
  const bool with_alpha = clips.size() == 4;
  for (const PClip& c : clips) {
    const VideoInfo& vi = VideoOf(c, filter);
    if (vi.width != first.width || vi.height != first.height)
      throw Error(filter + ": All clips must have the same dimensions.");
  }
  // RGB24 has only three components, so index kCompA would run past its list. A YUV clip is
  // accepted here because its luma serves as alpha.
  if (with_alpha && clips[0]->GetVideoInfo().pixel_type == PixelType::kRGB24)
    throw Error(filter + ": The alpha source must have an alpha channel (RGB32 or YUV).");
  VideoInfo vi = first;
  vi.pixel_type = type;
  std::vector<Assemble::Part> parts;
  const int targets[4] = {kCompA, kCompR, kCompG, kCompB};
  // `targets` starts with alpha. Without an alpha clip the index moves by one, so that clips[0]
  // goes to targets[1], which is red.
  const size_t skip = with_alpha ? 0 : 1;
  for (size_t i = 0; i < clips.size(); ++i) {
    const int to = targets[i + skip];
    parts.push_back({clips[i], FeedOf(clips[i], to), to, 0});
  }
  // No clip feeds alpha in MergeRGB, so an RGB32 result gets the constant 255 there.
  if (!with_alpha && type == PixelType::kRGB32)
    parts.push_back({nullptr, -1, kCompA, 255});
  return PClip(std::make_shared<Assemble>(clips[0], vi, parts));
}

// kNone is refused as well as unknown names, since a filter's output needs a real pixel layout.
PixelType ParseType(const std::string& name, const std::string& filter) {
  PixelType type;
  if (!ParsePixelType(name, &type) || type == PixelType::kNone)
    throw Error(filter + ": invalid pixel_type \"" + name + "\"");
  return type;
}

// ShowRed / ShowGreen / ShowBlue / ShowAlpha: the channel as grey in `pixel_type`.
Value MakeShow(const PClip& clip, int channel, const std::string& pixel_type,
               const std::string& filter) {
  const VideoInfo& in = VideoOf(clip, filter);
  // Alpha exists only in RGB32. For RGB24 the index kCompA would lie outside the component list.
  if (!IsRGB(in.pixel_type) || (channel == kCompA && in.pixel_type != PixelType::kRGB32))
    throw Error(filter + ": " + FormatName(in.pixel_type) + " not supported");
  VideoInfo vi = in;
  vi.pixel_type = ParseType(pixel_type, filter);
  std::vector<Assemble::Part> parts;
  if (IsRGB(vi.pixel_type)) {
    // Writing the same source channel to blue, green and red is what makes the result grey.
    for (int c : {kCompB, kCompG, kCompR})
      parts.push_back({clip, channel, c, 0});
    if (vi.pixel_type == PixelType::kRGB32) {
      // The alpha of an RGB32 input is passed through. An RGB24 input has none, so the constant
      // 255 is used.
      if (in.pixel_type == PixelType::kRGB32)
        parts.push_back({clip, kCompA, kCompA, 0});
      else
        parts.push_back({nullptr, -1, kCompA, 255});
    }
  } else {
    // The size is unchanged, but a size that suits RGB may not suit a YUV type with subsampled
    // chroma. A null result means there is no problem.
    if (const char* problem = FrameSizeProblem(vi.width, vi.height, vi.pixel_type))
      throw Error(filter + ": " + problem);
    // The channel goes into luma as it is, with no range scaling: 255 in red gives 255 in Y.
    // Chroma of 128 then means no colour.
    parts.push_back({clip, channel, kCompY, 0});
    if (vi.pixel_type != PixelType::kY8) {
      parts.push_back({nullptr, -1, kCompU, 128});
      parts.push_back({nullptr, -1, kCompV, 128});
    }
  }
  return PClip(std::make_shared<Assemble>(clip, vi, parts));
}

// Y8 counts as YUV but has a single component, so reading U or V from it would go past the end of
// its component list.
void RequireChroma(const VideoInfo& vi, const std::string& filter) {
  if (!IsYUV(vi.pixel_type) || vi.pixel_type == PixelType::kY8)
    throw Error(filter + ": " + FormatName(vi.pixel_type) + " not supported");
}

// UToY / VToY (same format, chroma 128) and UToY8 / VToY8.
Value MakePlaneToY(const PClip& clip, int plane, bool y8, const std::string& filter) {
  const VideoInfo& in = VideoOf(clip, filter);
  RequireChroma(in, filter);
  VideoInfo vi = in;
  // The output takes the size of the chroma plane, so that its samples become luma one to one.
  // YV12 at 640x480 gives 320x240.
  vi.width = in.width >> ChromaShiftX(in.pixel_type);
  vi.height = in.height >> ChromaShiftY(in.pixel_type);
  if (y8)
    vi.pixel_type = PixelType::kY8;
  // The reduced size must suit the output type again. A YV12 clip 322 wide gives a luma width of
  // 161, which cannot be halved for new chroma planes.
  if (const char* problem = FrameSizeProblem(vi.width, vi.height, vi.pixel_type))
    throw Error(filter + ": " + problem);
  std::vector<Assemble::Part> parts = {{clip, plane, kCompY, 0}};
  if (!y8) {
    parts.push_back({nullptr, -1, kCompU, 128});
    parts.push_back({nullptr, -1, kCompV, 128});
  }
  return PClip(std::make_shared<Assemble>(clip, vi, parts));
}

// The luma of `u` and of `v` becomes the chroma of the result, and `y` is an optional clip that
// supplies its luma.
Value MakeYToUV(const PClip& u, const PClip& v, const Value& y) {
  const VideoInfo& vu = VideoOf(u, "YToUV");
  const VideoInfo& vv = VideoOf(v, "YToUV");
  if (!IsYUV(vu.pixel_type) || vu.pixel_type != vv.pixel_type)
    throw Error("YToUV: the chroma clips must be YUV of one format");
  if (vu.width != vv.width || vu.height != vv.height)
    throw Error("YToUV: the chroma clips must have the same size");
  VideoInfo vi = vu;
  // Y8 has no chroma planes to write into. YV24 has them at full size, so the result is then as
  // large as the chroma clips.
  if (vi.pixel_type == PixelType::kY8)
    vi.pixel_type = PixelType::kYV24;
  // The shifts must be those of the output type, so this comes after the change from Y8. YV12
  // inputs of 320x240 give a 640x480 result.
  vi.width = vu.width << ChromaShiftX(vi.pixel_type);
  vi.height = vu.height << ChromaShiftY(vi.pixel_type);
  std::vector<Assemble::Part> parts = {{u, kCompY, kCompU, 0}, {v, kCompY, kCompV, 0}};
  if (y.Defined()) {
    const VideoInfo& vy = VideoOf(y.AsClip(), "YToUV");
    if (vy.width != vi.width || vy.height != vi.height)
      throw Error("YToUV: the luma clip must be " + std::to_string(vi.width) + "x" +
                  std::to_string(vi.height));
    // Only the luma of this clip is read, so its YUV format need not match that of the chroma
    // clips.
    if (!IsYUV(vy.pixel_type))
      throw Error("YToUV: the luma clip must be YUV");
    parts.push_back({y.AsClip(), kCompY, kCompY, 0});
  } else {
    // Without a luma clip the result has a constant mid-level luma of 128.
    parts.push_back({nullptr, -1, kCompY, 128});
  }
  return PClip(std::make_shared<Assemble>(u, vi, parts));
}

Value MakeSwapUV(const PClip& clip) {
  VideoInfo vi = VideoOf(clip, "SwapUV");
  RequireChroma(vi, "SwapUV");
  // The planes are read from source frames and written to a new frame, so the swap needs no
  // temporary copy.
  return PClip(std::make_shared<Assemble>(
      clip, vi,
      std::vector<Assemble::Part>{
          {clip, kCompY, kCompY, 0}, {clip, kCompV, kCompU, 0}, {clip, kCompU, kCompV, 0}}));
}

}  // namespace

void RegisterChannels(FunctionTable& table) {
  table.Add("MergeRGB", "ccc[pixel_type]s", [](const Arguments& a, Environment&) {
    PixelType type = ParseType(a[3].StringOr("RGB32"), "MergeRGB");
    // The merge addresses its output by R, G, B and A indices, so YUV types are refused although
    // ParseType accepts them.
    if (type != PixelType::kRGB32 && type != PixelType::kRGB24)
      throw Error("MergeRGB: pixel_type must be RGB32 or RGB24");
    return MakeMergeRgb({a[0].AsClip(), a[1].AsClip(), a[2].AsClip()}, type, "MergeRGB");
  });
  table.Add("MergeARGB", "cccc", [](const Arguments& a, Environment&) {
    return MakeMergeRgb({a[0].AsClip(), a[1].AsClip(), a[2].AsClip(), a[3].AsClip()},
                        PixelType::kRGB32, "MergeARGB");
  });
  const struct {
    const char* name;
    int channel;
  } kShows[] = {
      {"ShowRed", kCompR}, {"ShowGreen", kCompG}, {"ShowBlue", kCompB}, {"ShowAlpha", kCompA}};
  for (const auto& show : kShows) {
    // The name and channel are copied into locals and captured by value, because the lambda is
    // called after this function and its array are gone.
    std::string name = show.name;
    int channel = show.channel;
    table.Add(name, "c[pixel_type]s", [name, channel](const Arguments& a, Environment&) {
      return MakeShow(a[0].AsClip(), channel, a[1].StringOr("RGB32"), name);
    });
  }
  const struct {
    const char* name;
    int plane;
    bool y8;
  } kPlanes[] = {{"UToY", kCompU, false},
                 {"VToY", kCompV, false},
                 {"UToY8", kCompU, true},
                 {"VToY8", kCompV, true}};
  for (const auto& p : kPlanes) {
    std::string name = p.name;
    int plane = p.plane;
    bool y8 = p.y8;
    // Captures by value for the same reason: `p` refers to an array that does not outlive this
    // function.
    table.Add(name, "c", [=](const Arguments& a, Environment&) {
      return MakePlaneToY(a[0].AsClip(), plane, y8, name);
    });
  }
  table.Add("YToUV", "cc[]c", [](const Arguments& a, Environment&) {
    // The third argument is handed over as a Value, not as a clip, so that MakeYToUV can tell
    // whether it was given.
    return MakeYToUV(a[0].AsClip(), a[1].AsClip(), a[2]);
  });
  table.Add("SwapUV", "c",
            [](const Arguments& a, Environment&) { return MakeSwapUV(a[0].AsClip()); });
}

}  // namespace avs
