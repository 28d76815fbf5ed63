// Placing pictures: AddBorders, Letterbox, CropBottom, StackHorizontal, StackVertical, TurnLeft,
// TurnRight and Turn180.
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

// A $AARRGGBB colour as the sample of each component of `type`.
std::vector<uint8_t> ComponentColor(PixelType type, int color) {
  // $FF8000 gives r = 255, g = 128 and b = 0.
  const int r = (color >> 16) & 255, g = (color >> 8) & 255, b = color & 255;
  // RGB samples are listed in component order, blue first. The fourth entry, from the top byte, is
  // used only by a type with a fourth component.
  if (IsRGB(type))
    return {uint8_t(b), uint8_t(g), uint8_t(r), uint8_t((color >> 24) & 255)};
  YuvColor c = RgbToYuv601(r, g, b, false);
  return {c.y, c.u, c.v};
}

// Throws unless both amounts fall on whole chroma samples. Callers join two borders with a bitwise
// or, since a low bit set in either stays set: 2 | 3 = 3 fails for a chroma shift of 1. Without
// subsampling the masks are 0 and every amount passes.
void CheckSubsampling(PixelType type, int horizontal, int vertical, const std::string& filter) {
  const int mx = (1 << ChromaShiftX(type)) - 1, my = (1 << ChromaShiftY(type)) - 1;
  if (horizontal & mx)
    throw Error(filter + ": YUV image can only add by mod " + std::to_string(mx + 1) +
                " horizontally");
  if (vertical & my)
    throw Error(filter + ": YUV image can only add by mod " + std::to_string(my + 1) +
                " vertically");
}

// Every frame is the child's frame drawn at (left, top) on a canvas of `color`, and then, for
// Letterbox, the border rectangles painted over.
class Canvas : public FilterClip {
 public:
  // In luma pixels of the output picture; Frame scales it to each plane.
  struct Rect {
    int x, y, w, h;
  };
  Canvas(PClip child, int width, int height, int left, int top, int color, std::vector<Rect> paint)
      : FilterClip(std::move(child)), left_(left), top_(top), paint_(std::move(paint)) {
    vi_.width = width;
    vi_.height = height;
    // Converted once, for the clip's own pixel type; Frame then indexes the result by component.
    color_ = ComponentColor(vi_.pixel_type, color);
  }

 protected:
  PVideoFrame Frame(int n) override {
    PVideoFrame src = child_->GetFrame(n);
    auto out = VideoFrame::Create(vi_);
    std::vector<Component> comps = ComponentsOf(vi_.pixel_type);
    for (size_t c = 0; c < comps.size(); ++c) {
      const Component& k = comps[c];
      MutableView d(*out, k);
      ConstView s(*src, k);
      // The offset in this plane's samples: left = 8 with a shift of 1 puts the picture at chroma
      // column 4. The makers have checked that the shift loses nothing.
      const int x0 = left_ >> k.shift_x, y0 = top_ >> k.shift_y;
      for (int y = 0; y < d.Height(); ++y) {
        for (int x = 0; x < d.Width(); ++x) {
          // The position in the source plane. It is negative left of or above the picture and too
          // large beyond it; in both cases the sample takes the border colour.
          const int sx = x - x0, sy = y - y0;
          d.At(x, y) =
              sx >= 0 && sy >= 0 && sx < s.Width() && sy < s.Height() ? s.At(sx, sy) : color_[c];
        }
      }
      // Painted after the picture, so it covers it. Where bands cross at the corners the same
      // colour is written twice. AddBorders passes no rectangles.
      for (const Rect& r : paint_) {
        for (int y = r.y >> k.shift_y; y < std::min(d.Height(), (r.y + r.h) >> k.shift_y); ++y)
          for (int x = r.x >> k.shift_x; x < std::min(d.Width(), (r.x + r.w) >> k.shift_x); ++x)
            d.At(x, y) = color_[c];
      }
    }
    return out;
  }

 private:
  int left_;
  int top_;
  std::vector<Rect> paint_;
  std::vector<uint8_t> color_;
};

Value MakeAddBorders(const PClip& clip, int left, int top, int right, int bottom, int color) {
  const VideoInfo& vi = VideoOf(clip, "AddBorders");
  // Comes before the size sum, in which a negative border could offset a large one and pass the
  // limit.
  if (left < 0 || top < 0 || right < 0 || bottom < 0)
    throw Error("AddBorders: borders must not be negative");
  CheckSubsampling(vi.pixel_type, left | right, top | bottom, "AddBorders");
  // Added in 64 bits, so that very large borders reach the limit test instead of overflowing an
  // int. After that test the sizes fit the casts below.
  const int64_t w = int64_t{vi.width} + left + right, h = int64_t{vi.height} + top + bottom;
  if (w > 16384 || h > 16384)
    throw Error("AddBorders: the picture would be larger than 16384 pixels");
  return PClip(std::make_shared<Canvas>(clip, int(w), int(h), left, top, color,
                                        std::vector<Canvas::Rect>{}));
}

Value MakeLetterbox(const PClip& clip, int top, int bottom, int x1, int x2, int color) {
  const VideoInfo& vi = VideoOf(clip, "Letterbox");
  if (top < 0 || bottom < 0 || x1 < 0 || x2 < 0 || top + bottom > vi.height || x1 + x2 > vi.width)
    throw Error("Letterbox: You cannot specify letterboxing that is bigger than the picture");
  CheckSubsampling(vi.pixel_type, x1 | x2, top | bottom, "Letterbox");
  // The top, bottom, left and right bands. One with a size of 0 paints nothing.
  std::vector<Canvas::Rect> paint = {{0, 0, vi.width, top},
                                     {0, vi.height - bottom, vi.width, bottom},
                                     {0, 0, x1, vi.height},
                                     {vi.width - x2, 0, x2, vi.height}};
  // The canvas has the child's size and no offset, so the whole picture is copied and only the
  // bands change.
  return PClip(std::make_shared<Canvas>(clip, vi.width, vi.height, 0, 0, color, paint));
}

// ---- Stacking

class Stack : public FilterClip {
 public:
  // The format and the size across the stacking direction come from the first clip; MakeStack has
  // checked that the others match. The base copies clips[0] before the vector is moved from.
  Stack(std::vector<PClip> clips, bool horizontal)
      : FilterClip(clips[0]), clips_(std::move(clips)), horizontal_(horizontal) {
    // Starts at 1 because vi_ already holds the first clip's size and length. The output is as
    // long as the longest clip.
    for (size_t i = 1; i < clips_.size(); ++i) {
      const VideoInfo& v = clips_[i]->GetVideoInfo();
      (horizontal ? vi_.width : vi_.height) += horizontal ? v.width : v.height;
      vi_.num_frames = std::max(vi_.num_frames, v.num_frames);
    }
  }

 protected:
  PVideoFrame Frame(int n) override {
    auto out = VideoFrame::Create(vi_);
    std::vector<Component> comps = ComponentsOf(vi_.pixel_type);
    // Where the next clip starts, in luma pixels along the stacking direction.
    int at = 0;
    for (const PClip& clip : clips_) {
      PVideoFrame f = clip->GetFrame(n);
      for (const Component& k : comps) {
        ConstView s(*f, k);
        MutableView d(*out, k);
        // Scaled for each plane: the second of two YV12 clips 640 wide starts at luma column 640
        // and chroma column 320.
        const int dx = horizontal_ ? at >> k.shift_x : 0, dy = horizontal_ ? 0 : at >> k.shift_y;
        for (int y = 0; y < s.Height(); ++y)
          for (int x = 0; x < s.Width(); ++x)
            d.At(x + dx, y + dy) = s.At(x, y);
      }
      at += horizontal_ ? f->Width() : f->Height();
    }
    return out;
  }

 private:
  std::vector<PClip> clips_;
  bool horizontal_;
};

Value MakeStack(const Arguments& a, bool horizontal) {
  const std::string filter = horizontal ? "StackHorizontal" : "StackVertical";
  std::vector<PClip> clips = {a[0].AsClip()};
  // The second signature item, c+, arrives as an array holding the clips after the first.
  for (const Value& v : a[1].AsArray())
    clips.push_back(v.AsClip());
  const VideoInfo& first = VideoOf(clips[0], filter);
  // Kept in 64 bits because the number of clips is open; the limit is tested before Stack adds the
  // sizes as ints.
  int64_t total = 0;
  for (const PClip& c : clips) {
    const VideoInfo& vi = VideoOf(c, filter);
    if (vi.pixel_type != first.pixel_type)
      throw Error(filter + ": image formats don't match");
    if (horizontal && vi.height != first.height)
      throw Error(filter + ": image heights don't match");
    if (!horizontal && vi.width != first.width)
      throw Error(filter + ": image widths don't match");
    total += horizontal ? vi.width : vi.height;
  }
  if (total > 16384)
    throw Error(filter + ": the picture would be larger than 16384 pixels");
  return PClip(std::make_shared<Stack>(clips, horizontal));
}

// ---- Turning

enum class Turn { kLeft, kRight, k180 };

// Turns each plane by itself. A quarter turn swaps the frame's width and height, which fits the
// chroma planes only if both axes have the same subsampling; MakeTurn sees to that.
class Turned : public FilterClip {
 public:
  Turned(PClip child, Turn turn) : FilterClip(std::move(child)), turn_(turn) {
    if (turn != Turn::k180)
      std::swap(vi_.width, vi_.height);
  }

 protected:
  PVideoFrame Frame(int n) override {
    PVideoFrame src = child_->GetFrame(n);
    auto out = VideoFrame::Create(vi_);
    std::vector<Component> comps = ComponentsOf(vi_.pixel_type);
    for (const Component& k : comps) {
      ConstView s(*src, k);
      MutableView d(*out, k);
      for (int y = 0; y < d.Height(); ++y) {
        for (int x = 0; x < d.Width(); ++x) {
          switch (turn_) {
            case Turn::kRight:  // clockwise: source row H-1 becomes column 0
              // For a 4 x 3 source, output (0, 0) reads source (0, 2), the bottom-left corner, and
              // (2, 0) reads (0, 0).
              d.At(x, y) = s.At(y, s.Height() - 1 - x);
              break;
            case Turn::kLeft:
              // For a 4 x 3 source, output (0, 0) reads source (3, 0): the top-right corner moves
              // to the top left.
              d.At(x, y) = s.At(s.Width() - 1 - y, x);
              break;
            case Turn::k180:
              // Both axes run backwards, so the size stays and any subsampling fits.
              d.At(x, y) = s.At(s.Width() - 1 - x, s.Height() - 1 - y);
              break;
          }
        }
      }
    }
    return out;
  }

 private:
  Turn turn_;
};

Value MakeTurn(const PClip& clip, Turn turn, const char* filter, Environment& env) {
  const VideoInfo& vi = VideoOf(clip, filter);
  // A half turn leaves each axis in place, so it needs neither the size checks nor the way through
  // YV24.
  if (turn == Turn::k180)
    return PClip(std::make_shared<Turned>(clip, turn));
  // Formats whose chroma is subsampled on one axis only are turned through YV24, so the
  // subsampling stays on the horizontal axis.
  const PixelType type = vi.pixel_type;
  const bool one_axis =
      type == PixelType::kYUY2 || type == PixelType::kYV16 || type == PixelType::kYV411;
  // Height and width are passed swapped because the turned picture is the one that must be valid,
  // in the format in which it is turned.
  if (const char* problem =
          FrameSizeProblem(vi.height, vi.width, one_axis ? PixelType::kYV24 : type))
    throw Error(std::string(filter) + ": " + problem);
  // The check above was made for YV24, which has no subsampling. The old height becomes the new
  // width and must suit the type converted back to: YV411 needs a multiple of 4, so 480 passes and
  // 482 does not.
  if (one_axis && (vi.height % (1 << ChromaShiftX(type))) != 0)
    throw Error(std::string(filter) + ": the height must be mod " +
                std::to_string(1 << ChromaShiftX(type)) + " for " + PixelTypeName(type));
  if (!one_axis)
    return PClip(std::make_shared<Turned>(clip, turn));
  PClip turned = std::make_shared<Turned>(ConvertTo(env, clip, PixelType::kYV24), turn);
  // Back to the type the caller had, so the turn does not change the clip's format.
  return ConvertTo(env, turned, type);
}

}  // namespace

void RegisterBorders(FunctionTable& table) {
  table.Add("AddBorders", "ciiii[color]i", [](const Arguments& a, Environment&) {
    return MakeAddBorders(a[0].AsClip(), a[1].AsInt(), a[2].AsInt(), a[3].AsInt(), a[4].AsInt(),
                          a[5].IntOr(0));
  });
  table.Add("Letterbox", "cii[x1]i[x2]i[color]i", [](const Arguments& a, Environment&) {
    return MakeLetterbox(a[0].AsClip(), a[1].AsInt(), a[2].AsInt(), a[3].IntOr(0), a[4].IntOr(0),
                         a[5].IntOr(0));
  });
  // Passed on to Crop with the amount negated: CropBottom(16) becomes Crop(0, 0, 0, -16).
  table.Add("CropBottom", "ci", [](const Arguments& a, Environment& env) {
    return env.Invoke("Crop", {a[0], Value(0), Value(0), Value(0), Value(-a[1].AsInt())});
  });
  table.Add("StackHorizontal", "cc+",
            [](const Arguments& a, Environment&) { return MakeStack(a, true); });
  table.Add("StackVertical", "cc+",
            [](const Arguments& a, Environment&) { return MakeStack(a, false); });
  table.Add("TurnLeft", "c", [](const Arguments& a, Environment& env) {
    return MakeTurn(a[0].AsClip(), Turn::kLeft, "TurnLeft", env);
  });
  table.Add("TurnRight", "c", [](const Arguments& a, Environment& env) {
    return MakeTurn(a[0].AsClip(), Turn::kRight, "TurnRight", env);
  });
  table.Add("Turn180", "c", [](const Arguments& a, Environment& env) {
    return MakeTurn(a[0].AsClip(), Turn::k180, "Turn180", env);
  });
}

}  // namespace avs
