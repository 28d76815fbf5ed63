// Geometry: Crop, the resizers, FlipVertical and FlipHorizontal.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/filter_clip.h"
#include "platform/avisynth/filters/pixel/components.h"
#include "platform/avisynth/filters/registration.h"
#include "platform/avisynth/filters/resize_kernel.h"
#include "platform/avisynth/filters/resize_pass.h"
#include "platform/avisynth/video_frame.h"

namespace avs {

namespace {

// Pictures beyond these sizes are refused rather than allocated.
constexpr int kMaxSide = 32768;
// 2^28 pixels: 32768 x 8192 is just allowed, while 32768 x 32768 passes the side limit and fails
// this one.
constexpr int64_t kMaxPixels = int64_t{1} << 28;
constexpr double kMaxWindow = 1e7;

// Copies a rectangle out of each source frame. It does no checks of its own: MakeCrop must have
// resolved the sizes, kept the rectangle inside the picture and aligned it to the chroma grid.
class Crop : public FilterClip {
 public:
  Crop(PClip child, int left, int top, int width, int height)
      : FilterClip(std::move(child)), left_(left), top_(top) {
    vi_.width = width;
    vi_.height = height;
  }

 protected:
  PVideoFrame Frame(int n) override {
    PVideoFrame src = child_->GetFrame(n);
    auto out = VideoFrame::CreateForOverwrite(vi_);
    for (int p = 0; p < out->PlaneCount(); ++p) {
      // The offsets are in full-size pixels, so chroma planes shift them down: with chroma halved
      // both ways, left 8 and top 4 skip 4 bytes and 2 rows there. Plane kPlaneY counts in whole
      // pixels, so left 8 in RGB24 skips 24 bytes.
      int sx = p == kPlaneY ? 0 : ChromaShiftX(vi_.pixel_type);
      int sy = p == kPlaneY ? 0 : ChromaShiftY(vi_.pixel_type);
      int bytes_left = (left_ >> sx) * (p == kPlaneY ? BytesPerPixel(vi_.pixel_type) : 1);
      for (int y = 0; y < out->PlaneHeight(p); ++y) {
        std::memcpy(
            out->Data(p) + static_cast<size_t>(y) * out->Pitch(p),
            src->Data(p) + static_cast<size_t>(y + (top_ >> sy)) * src->Pitch(p) + bytes_left,
            out->RowSize(p));
      }
    }
    return out;
  }

 private:
  int left_;
  int top_;
};

// The masks hold the bits that must be zero: a chroma shift of 1 gives mask 1, so only even values
// pass, and a shift of 0 gives mask 0, which accepts everything. Once left and top are aligned,
// testing width and height is the same as testing the right and bottom edges.
void CheckMod(const VideoInfo& vi, int left, int top, int width, int height) {
  const int mx = (1 << ChromaShiftX(vi.pixel_type)) - 1;
  const int my = (1 << ChromaShiftY(vi.pixel_type)) - 1;
  const std::string mod = "Crop: YUV image can only be cropped by Mod " + std::to_string(mx + 1);
  if (left & mx)
    throw Error(mod + " (left side).");
  if (width & mx)
    throw Error(mod + " (right side).");
  if (top & my)
    throw Error(mod + " (top).");
  if (height & my)
    throw Error(mod + " (bottom).");
}

Value MakeCrop(const PClip& clip, int left, int top, int width, int height) {
  const VideoInfo& vi = clip->GetVideoInfo();
  if (!vi.HasVideo())
    throw Error("Crop: the clip has no video.");
  if (left < 0 || top < 0)
    throw Error("Crop: Top and Left must be more than 0");
  // A width or height of zero or less is a margin from the right or bottom edge: on a 640 wide
  // clip, left 8 and width -8 give 640 - 8 - 8 = 624, and width 0 keeps all that lies right of
  // left. This has to come before the checks below, which need real sizes.
  if (width <= 0)
    width = vi.width - left + width;
  if (height <= 0)
    height = vi.height - top + height;
  // Still not positive after the margins are resolved means that the two margins meet or overlap.
  if (width <= 0)
    throw Error("Crop: Destination width is 0 or less.");
  if (height <= 0)
    throw Error("Crop: Destination height is 0 or less.");
  if (left + width > vi.width || top + height > vi.height) {
    throw Error("Crop: you cannot use crop to enlarge or 'shift' a clip");
  }
  CheckMod(vi, left, top, width, height);
  if (left == 0 && top == 0 && width == vi.width && height == vi.height)
    return clip;  // the frames as they are, not copies
  return PClip(std::make_shared<Crop>(clip, left, top, width, height));
}

// Measured in full-size source pixels, fractions allowed. It need not lie inside the picture:
// MakeResize checks only that the values are bounded and the size is positive.
struct SourceWindow {
  double left;
  double top;
  double width;
  double height;
};

// Resizes in two separate passes, across and down. The constructor works out all the taps once,
// and Frame only reads them, keeping its working memory per thread, so that frames can be made in
// parallel.
class Resize : public FilterClip {
 public:
  Resize(PClip child, const ResizeKernel& kernel, int width, int height, SourceWindow window)
      : FilterClip(std::move(child)) {
    const VideoInfo& in = child_->GetVideoInfo();
    vi_.width = width;
    vi_.height = height;
    // An axis is skipped only when the window covers all of it and the size stays. A shifted
    // window at the same size still needs resampling.
    resize_x_ = !(window.left == 0 && window.width == in.width && width == in.width);
    resize_y_ = !(window.top == 0 && window.height == in.height && height == in.height);
    // RGB has one plane and its pixels are resized whole, so it needs one set of vertical taps and
    // leaves the per-component vectors empty.
    if (in.pixel_type == PixelType::kRGB24 || in.pixel_type == PixelType::kRGB32) {
      pixels_.emplace(MakeAxisTaps(kernel, in.width, window.left, window.width, width), in.width,
                      BytesPerPixel(in.pixel_type));
      vertical_.push_back(MakeAxisTaps(kernel, in.height, window.top, window.height, height));
      return;
    }
    for (const Component& c : ComponentsOf(in.pixel_type)) {
      // The window shrinks with the component: for chroma at half width, a window of 640 from 16
      // going to 320 becomes one of 320 from 8 going to 160.
      double fx = 1 << c.shift_x;
      double fy = 1 << c.shift_y;
      const int source_width = in.width >> c.shift_x;
      across_.emplace_back(MakeAxisTaps(kernel, source_width, window.left / fx, window.width / fx,
                                        width >> c.shift_x),
                           source_width);
      source_widths_.push_back(source_width);
      components_.push_back(c);
      // Components that share a plane share its vertical taps, so only the first one adds them.
      // Since vertical_ is indexed by plane, ComponentsOf has to introduce the planes in rising
      // order from 0.
      if (c.plane >= static_cast<int>(vertical_.size())) {
        vertical_.push_back(MakeAxisTaps(kernel, in.height >> c.shift_y, window.top / fy,
                                         window.height / fy, height >> c.shift_y));
      }
    }
  }

 protected:
  PVideoFrame Frame(int n) override {
    // The source frame is fetched before the scratch is touched. There is one scratch per thread
    // for all Resize clips, and a child that is itself a Resize may use the same one while making
    // its frame.
    PVideoFrame src = child_->GetFrame(n);
    auto out = VideoFrame::CreateForOverwrite(vi_);
    // Frames are resized on several threads at once: each has rows of its own.
    thread_local Scratch scratch;
    for (int p = 0; p < out->PlaneCount(); ++p)
      ResizePlane(*src, *out, p, scratch);
    return out;
  }

 private:
  // The buffers are separate because they are in use together: while `mid` feeds the second pass,
  // that pass fills the row buffers or the pointer list.
  struct Scratch {
    std::vector<uint8_t> mid;      // a plane after the first pass
    std::vector<uint8_t> row_in;   // a packed component's samples, apart
    std::vector<uint8_t> row_out;  // and resized
    std::vector<const uint8_t*> rows;
  };

  // At least `size` elements; never shrinks, so that planes of other sizes do not clear it anew.
  template <class T>
  static T* Room(std::vector<T>& v, size_t size) {
    if (v.size() < size)
      v.resize(size);
    return v.data();
  }

  // The axis that leaves fewer rows goes first, so that the horizontal pass, the slower one,
  // runs over as few rows as possible.
  void ResizePlane(const VideoFrame& src, VideoFrame& out, int p, Scratch& scratch) {
    const AxisTaps& v = vertical_[p];
    const int out_rows = out.PlaneHeight(p);
    const int in_bytes = src.RowSize(p);
    const int out_bytes = out.RowSize(p);
    // Here the output has as many rows as the source. Horizontal also covers an unchanged width,
    // by copying.
    if (!resize_y_) {
      Horizontal(src.Data(p), src.Pitch(p), out_rows, p, out.Data(p), out.Pitch(p), out_bytes,
                 scratch);
      return;
    }
    if (!resize_x_) {
      Vertical(src.Data(p), src.Pitch(p), 0, in_bytes, v, out.Data(p), out.Pitch(p), scratch);
      return;
    }
    // Finds the source rows the taps really read, as the half-open range r0 to r1. With a window
    // over part of the height, the rows outside it need no horizontal pass.
    int r0 = src.PlaneHeight(p);
    int r1 = 0;
    for (int f : v.first) {
      r0 = std::min(r0, f);
      r1 = std::max(r1, f + v.count);
    }
    // Going from 480 rows to 240, the vertical pass runs first and the horizontal one handles 240
    // rows. Going from 240 to 480, the horizontal pass runs first, over at most the 240 source
    // rows. A tie goes to horizontal first.
    if (out_rows < r1 - r0) {
      uint8_t* mid = Room(scratch.mid, static_cast<size_t>(in_bytes) * out_rows);
      Vertical(src.Data(p), src.Pitch(p), 0, in_bytes, v, mid, in_bytes, scratch);
      Horizontal(mid, in_bytes, out_rows, p, out.Data(p), out.Pitch(p), out_bytes, scratch);
    } else {
      uint8_t* mid = Room(scratch.mid, static_cast<size_t>(out_bytes) * (r1 - r0));
      Horizontal(src.Data(p) + static_cast<size_t>(r0) * src.Pitch(p), src.Pitch(p), r1 - r0, p,
                 mid, out_bytes, out_bytes, scratch);
      // mid starts at source row r0, so r0 is passed along for Vertical to subtract from the tap
      // positions.
      Vertical(mid, out_bytes, r0, out_bytes, v, out.Data(p), out.Pitch(p), scratch);
    }
  }

  // Resizes `rows` rows of plane p across into rows of `out_bytes`; a copy when the width stays.
  // RGB pixels are resized whole; YUY2's components are taken apart into rows of their own,
  // resized, and put back.
  void Horizontal(const uint8_t* in, int in_pitch, int rows, int p, uint8_t* out, int out_pitch,
                  int out_bytes, Scratch& scratch) const {
    for (int y = 0; y < rows && !resize_x_; ++y) {
      std::memcpy(out + static_cast<size_t>(y) * out_pitch, in + static_cast<size_t>(y) * in_pitch,
                  out_bytes);
    }
    if (!resize_x_)
      return;
    for (int y = 0; y < rows; ++y) {
      const uint8_t* from = in + static_cast<size_t>(y) * in_pitch;
      uint8_t* to = out + static_cast<size_t>(y) * out_pitch;
      if (pixels_) {
        pixels_->Resize(from, to);
        continue;
      }
      for (size_t k = 0; k < components_.size(); ++k) {
        const Component& c = components_[k];
        // A planar plane matches one component, while YUY2 has all its components in plane 0 and
        // so goes round the loop for each, every one filling its own bytes of the output row.
        if (c.plane != p)
          continue;
        // Samples that already lie side by side need no gathering and go straight from row to row.
        if (c.step == 1) {
          across_[k].Resize(from, to);
          continue;
        }
        // Sized for the full picture width, which is enough for luma and therefore for the
        // narrower chroma as well.
        uint8_t* apart = Room(scratch.row_in, child_->GetVideoInfo().width);
        uint8_t* resized = Room(scratch.row_out, vi_.width);
        Gather(from, c, source_widths_[k], apart);
        across_[k].Resize(apart, resized);
        Scatter(resized, c, across_[k].width(), to);
      }
    }
  }

  // The loops with the step known at compile time, for YUY2's luma (2) and chroma (4).
  static void Gather(const uint8_t* row, const Component& c, int n, uint8_t* samples) {
    // Step 1 does not get here, as Horizontal deals with it directly; any step other than 2 is
    // handled as 4.
    switch (c.step) {
      case 2:
        return GatherStep<2>(row + c.offset, n, samples);
      default:
        return GatherStep<4>(row + c.offset, n, samples);
    }
  }

  static void Scatter(const uint8_t* samples, const Component& c, int n, uint8_t* row) {
    switch (c.step) {
      case 2:
        return ScatterStep<2>(samples, n, row + c.offset);
      default:
        return ScatterStep<4>(samples, n, row + c.offset);
    }
  }

  template <int kStep>
  static void GatherStep(const uint8_t* s, int n, uint8_t* samples) {
    for (int j = 0; j < n; ++j)
      samples[j] = s[j * kStep];
  }

  template <int kStep>
  static void ScatterStep(const uint8_t* samples, int n, uint8_t* d) {
    for (int j = 0; j < n; ++j)
      d[j * kStep] = samples[j];
  }

  // Resizes down the plane: output row y mixes input rows v.first[y]... (the input's row 0 is
  // source row `first_row`).
  void Vertical(const uint8_t* in, int in_pitch, int first_row, int row_bytes, const AxisTaps& v,
                uint8_t* out, int out_pitch, Scratch& scratch) const {
    const uint8_t** rows = Room(scratch.rows, v.count);
    const int out_rows = static_cast<int>(v.first.size());
    for (int y = 0; y < out_rows; ++y) {
      for (int t = 0; t < v.count; ++t)
        rows[t] = in + static_cast<size_t>(v.first[y] + t - first_row) * in_pitch;
      MixRows(rows, v.weights.data() + static_cast<size_t>(y) * v.count, v.count, row_bytes,
              out + static_cast<size_t>(y) * out_pitch);
    }
  }

  bool resize_x_ = true;
  bool resize_y_ = true;
  // Entry k of components_, across_ and source_widths_ describes the same component, so the three
  // must be filled together.
  std::vector<Component> components_;
  std::vector<RowResizer> across_;         // one per component
  std::vector<int> source_widths_;         // samples of a source row, per component
  std::vector<AxisTaps> vertical_;         // one per plane
  std::optional<PixelRowResizer> pixels_;  // RGB: all components at once
};

// Arguments of every resizer after the kernel's own: target size and source window.
struct ResizeArgs {
  int width;
  int height;
  // Kept as Values because the defaults for the window size depend on the clip, which MakeResize
  // looks up.
  Value left;
  Value top;
  Value src_width;
  Value src_height;
};

Value MakeResize(const PClip& clip, const ResizeKernel& kernel, const ResizeArgs& a) {
  const VideoInfo& vi = clip->GetVideoInfo();
  if (!vi.HasVideo())
    throw Error("Resize: the clip has no video.");
  if (a.width <= 0)
    throw Error("Resize: Width must be greater than 0.");
  if (a.height <= 0)
    throw Error("Resize: Height must be greater than 0.");
  if (a.width > kMaxSide || a.height > kMaxSide || int64_t{a.width} * a.height > kMaxPixels) {
    throw Error("Resize: " + std::to_string(a.width) + "x" + std::to_string(a.height) +
                " is too large.");
  }
  // Subsampled chroma needs a whole number of samples, so with a shift of 1 an odd width is
  // refused; with a shift of 0 the mask is 0 and any width passes.
  if ((a.width & ((1 << ChromaShiftX(vi.pixel_type)) - 1)) != 0) {
    throw Error(std::string("Resize: ") + PixelTypeName(vi.pixel_type) +
                " destination width must be a multiple of " +
                std::to_string(1 << ChromaShiftX(vi.pixel_type)) + ".");
  }
  if ((a.height & ((1 << ChromaShiftY(vi.pixel_type)) - 1)) != 0) {
    throw Error(std::string("Resize: ") + PixelTypeName(vi.pixel_type) +
                " destination height must be a multiple of 2.");
  }
  // An omitted size means the full clip size, not what remains after the offset: src_left 10 alone
  // on a 640 wide clip gives a window from 10 to 650.
  SourceWindow w{a.left.FloatOr(0), a.top.FloatOr(0), a.src_width.FloatOr(vi.width),
                 a.src_height.FloatOr(vi.height)};
  // As in MakeCrop, zero or less is a margin from the far edge: 640 wide, left 10 and width -20
  // give 610.
  if (w.width <= 0)
    w.width = vi.width - w.left + w.width;
  if (w.height <= 0)
    w.height = vi.height - w.top + w.height;
  for (double v : {w.left, w.top, w.width, w.height}) {
    // The negated comparison also catches NaN and infinity. NaN would slip through the test for an
    // empty window below, since it compares false with everything.
    if (!(std::fabs(v) < kMaxWindow))
      throw Error("Resize: the source window is out of range.");
  }
  if (w.width <= 0 || w.height <= 0)
    throw Error("Resize: the source window is empty.");
  if (w.left == 0 && w.top == 0 && w.width == vi.width && w.height == vi.height &&
      a.width == vi.width && a.height == vi.height)
    return clip;  // the frames as they are, not copies
  return PClip(std::make_shared<Resize>(clip, kernel, a.width, a.height, w));
}

// Vertical flipping moves whole rows and so works alike for every pixel format; horizontal
// flipping depends on how pixels are packed and is left to MirrorRow.
class Flip : public FilterClip {
 public:
  Flip(PClip child, bool vertical) : FilterClip(std::move(child)), vertical_(vertical) {}

 protected:
  PVideoFrame Frame(int n) override {
    PVideoFrame src = child_->GetFrame(n);
    auto out = VideoFrame::CreateForOverwrite(vi_);
    for (int p = 0; p < out->PlaneCount(); ++p) {
      const int rows = out->PlaneHeight(p);
      for (int y = 0; y < rows; ++y) {
        const uint8_t* s =
            src->Data(p) + static_cast<size_t>(vertical_ ? rows - 1 - y : y) * src->Pitch(p);
        uint8_t* d = out->Data(p) + static_cast<size_t>(y) * out->Pitch(p);
        if (vertical_) {
          std::memcpy(d, s, out->RowSize(p));
        } else {
          MirrorRow(s, d, out->RowSize(p));
        }
      }
    }
    return out;
  }

 private:
  void MirrorRow(const uint8_t* s, uint8_t* d, int bytes) const {
    if (vi_.pixel_type == PixelType::kYUY2) {
      // Luma pixel by pixel, chroma pair by pair.
      const int pairs = bytes / 4;
      for (int j = 0; j < pairs; ++j) {
        // Groups of four bytes, Y U Y V, are taken in reverse order and the two lumas inside each
        // are swapped, while U and V keep their places. Y0 U0 Y1 V0 Y2 U1 Y3 V1 becomes Y3 U1 Y2
        // V1 Y1 U0 Y0 V0.
        const uint8_t* from = s + (pairs - 1 - j) * 4;
        uint8_t* to = d + j * 4;
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
        to[3] = from[3];
      }
      return;
    }
    // Packed pixels move as a unit so that their channels stay in order: reversing an RGB24 row
    // byte by byte would swap red and blue. In planar formats each byte is a sample of its own.
    const int size = IsPlanar(vi_.pixel_type) ? 1 : BytesPerPixel(vi_.pixel_type);
    const int pixels = bytes / size;
    for (int x = 0; x < pixels; ++x)
      std::memcpy(d + x * size, s + (pixels - 1 - x) * size, size);
  }

  bool vertical_;
};

// A clip without video is returned unchanged, where Crop and the resizers throw an error.
Value MakeFlip(const PClip& clip, bool vertical) {
  if (!clip->GetVideoInfo().HasVideo())
    return clip;
  return PClip(std::make_shared<Flip>(clip, vertical));
}

// Registers a resizer whose own parameters come before the source window ("" when it has none).
void AddResizer(FunctionTable& table, const char* name, ResizeKernel kernel) {
  // The size is at indexes 1 and 2 and the window at 3 to 6, passed on undefined when omitted. The
  // lambda holds its own copy of the kernel, as the parameter is gone by the time a script calls
  // it.
  table.Add(name, "cii[src_left]f[src_top]f[src_width]f[src_height]f",
            [kernel](const Arguments& a, Environment&) {
              return MakeResize(a[0].AsClip(), kernel,
                                {a[1].AsInt(), a[2].AsInt(), a[3], a[4], a[5], a[6]});
            });
}

}  // namespace

void RegisterGeometry(FunctionTable& table) {
  table.Add("Crop", "ciiii[align]b", [](const Arguments& a, Environment&) {
    return MakeCrop(a[0].AsClip(), a[1].AsInt(), a[2].AsInt(), a[3].AsInt(), a[4].AsInt());
  });
  AddResizer(table, "PointResize", PointKernel());
  AddResizer(table, "BilinearResize", BilinearKernel());
  AddResizer(table, "Spline16Resize", Spline16Kernel());
  AddResizer(table, "Spline36Resize", Spline36Kernel());
  AddResizer(table, "Lanczos4Resize", LanczosKernel(4));
  table.Add("LanczosResize", "cii[src_left]f[src_top]f[src_width]f[src_height]f[taps]i",
            [](const Arguments& a, Environment&) {
              // Out-of-range taps are an error here, whereas the table below clamps them:
              // BlackmanResize with taps 0 runs with 1.
              int taps = a[7].IntOr(3);
              if (taps < 1 || taps > 100)
                throw Error("LanczosResize: taps must be from 1 to 100.");
              return MakeResize(a[0].AsClip(), LanczosKernel(taps),
                                {a[1].AsInt(), a[2].AsInt(), a[3], a[4], a[5], a[6]});
            });
  AddResizer(table, "Spline64Resize", Spline64Kernel());
  // Resizers with a parameter of their own after the source window.
  const struct {
    const char* name;
    const char* parameter;
    std::function<ResizeKernel(const Value&)> kernel;
  } kParametric[] = {
      {"BlackmanResize", "[taps]i",
       [](const Value& v) { return BlackmanKernel(std::clamp(v.IntOr(4), 1, 100)); }},
      {"SincResize", "[taps]i",
       [](const Value& v) { return SincKernel(std::clamp(v.IntOr(4), 1, 20)); }},
      {"GaussResize", "[p]f",
       [](const Value& v) { return GaussKernel(std::clamp(v.FloatOr(30.0), 1.0, 100.0)); }},
  };
  for (const auto& r : kParametric) {
    // kParametric is local to this function, so the lambda captures a copy of the kernel maker. It
    // is called for each script call, with the parameter at index 7, after the window.
    auto kernel = r.kernel;
    table.Add(r.name,
              std::string("cii[src_left]f[src_top]f[src_width]f[src_height]f") + r.parameter,
              [kernel](const Arguments& a, Environment&) {
                return MakeResize(a[0].AsClip(), kernel(a[7]),
                                  {a[1].AsInt(), a[2].AsInt(), a[3], a[4], a[5], a[6]});
              });
  }
  // b and c come before the window here, which moves the window to indexes 5 to 8; each defaults
  // to 1/3.
  table.Add("BicubicResize", "cii[b]f[c]f[src_left]f[src_top]f[src_width]f[src_height]f",
            [](const Arguments& a, Environment&) {
              return MakeResize(a[0].AsClip(),
                                BicubicKernel(a[3].FloatOr(1.0 / 3.0), a[4].FloatOr(1.0 / 3.0)),
                                {a[1].AsInt(), a[2].AsInt(), a[5], a[6], a[7], a[8]});
            });
  table.Add("FlipVertical", "c",
            [](const Arguments& a, Environment&) { return MakeFlip(a[0].AsClip(), true); });
  table.Add("FlipHorizontal", "c",
            [](const Arguments& a, Environment&) { return MakeFlip(a[0].AsClip(), false); });
}

}  // namespace avs
