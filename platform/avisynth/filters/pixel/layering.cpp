// Combining pictures: Overlay, Layer, Mask, ResetMask, ColorKeyMask, Merge, MergeLuma,
// MergeChroma and Subtract.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/filter_clip.h"
#include "platform/avisynth/filters/pixel/components.h"
#include "platform/avisynth/filters/registration.h"

namespace avs {

namespace {

// Limit for overlay positions, 1048576 either way. It is beyond usual picture sizes, yet small
// enough that adding an offset or a frame size to a position stays well inside int.
constexpr int kFar = 1 << 20;

// `same_size` is false for Layer, whose overlay may have its own size and position. The filters
// that combine samples one to one pass true.
void RequireSameFormat(const VideoInfo& a, const VideoInfo& b, const std::string& filter,
                       bool same_size) {
  if (a.pixel_type != b.pixel_type)
    throw Error(filter + ": Pixel types of the clips don't match");
  if (same_size && (a.width != b.width || a.height != b.height))
    throw Error(filter + ": Images must have same width and height!");
}

// ---- Overlay

enum class Mode {
  kBlend,
  kAdd,
  kSubtract,
  kMultiply,
  kChroma,
  kLuma,
  kLighten,
  kDarken,
  kSoftLight,
  kHardLight,
  kDifference,
  kExclusion
};

// Names are compared without regard to case, and an unknown one is an error, not a fallback to
// Blend.
Mode ParseMode(const std::string& name) {
  static const struct {
    const char* name;
    Mode mode;
  } kModes[] = {{"Blend", Mode::kBlend},           {"Add", Mode::kAdd},
                {"Subtract", Mode::kSubtract},     {"Multiply", Mode::kMultiply},
                {"Chroma", Mode::kChroma},         {"Luma", Mode::kLuma},
                {"Lighten", Mode::kLighten},       {"Darken", Mode::kDarken},
                {"SoftLight", Mode::kSoftLight},   {"HardLight", Mode::kHardLight},
                {"Difference", Mode::kDifference}, {"Exclusion", Mode::kExclusion}};
  for (const auto& m : kModes) {
    if (strcasecmp(name.c_str(), m.name) == 0)
      return m.mode;
  }
  throw Error("Overlay: Invalid 'Mode' specified.");
}

// The target of one sample: `b` and `o` are the base and overlay samples of the component,
// `by` and `oy` the luma at that place.
double Target(Mode mode, bool chroma, int b, int o, int by, int oy) {
  // The result may lie outside 0 to 255, since Blend clamps it. `chroma` is false for luma, so
  // each mode can treat brightness and colour differently.
  switch (mode) {
    case Mode::kBlend:
      return o;
    case Mode::kAdd: {
      // Colour is added as an offset from 128. When the luma sum passes 255, chroma is pulled
      // towards neutral: luma 200 + 200 is 145 over, so chroma moves 145/255, about 57 percent, of
      // the way to 128.
      int ty = by + oy;
      if (!chroma)
        return ty;
      double t = b + (o - 128);
      return ty > 255 ? t + (128 - t) * std::min(1.0, (ty - 255) / 255.0) : t;
    }
    case Mode::kSubtract: {
      // The mirror of Add: colour fades as the luma difference drops below zero. Luma 50 - 152 is
      // -102, which moves chroma 40 percent of the way to 128.
      int ty = by - oy;
      if (!chroma)
        return ty;
      double t = b - (o - 128);
      return ty < 0 ? t + (128 - t) * std::min(1.0, -ty / 255.0) : t;
    }
    case Mode::kMultiply:
      // Chroma is scaled around 128 by the overlay's luma, so a black overlay removes the colour
      // and a luma of 255 keeps it. Luma 128 times 128 gives about 64.
      return chroma ? 128 + (b - 128) * oy / 255.0 : b * o / 255.0;
    case Mode::kChroma:
      return chroma ? o : b;
    case Mode::kLuma:
      return chroma ? b : o;
    case Mode::kLighten:
      // Luma decides for chroma too, so all components at a place come from the same picture. On a
      // tie the base stays, here and in Darken.
      return oy > by ? o : b;
    case Mode::kDarken:
      return oy < by ? o : b;
    case Mode::kSoftLight:
      // An overlay luma of 128 changes nothing, and the factor b * (255 - b) vanishes at 0 and
      // 255, so black and white stay put. Base 128 with overlay 192 gives about 160.
      return chroma ? o : b + 2.0 * (o - 128) * b * (255 - b) / (255.0 * 255.0);
    case Mode::kHardLight:
      if (chroma)
        return o;
      // Darkens below 128 and brightens from there on. With base 100, an overlay of 64 gives about
      // 50 and one of 192 about 178.
      return o < 128 ? 2.0 * b * o / 255 : 255 - 2.0 * (255 - b) * (255 - o) / 255;
    case Mode::kDifference:
      // Equal samples give 128 in luma and chroma alike, which is a neutral mid grey.
      return b - o + 128;
    case Mode::kExclusion:
      return b ^ o;
  }
  return o;
}

// The script's settings as given. Overlay keeps them unchanged and adjusts a copy for each frame.
struct OverlaySettings {
  int x = 0, y = 0;
  double opacity = 1;
  Mode mode = Mode::kBlend;
  bool greymask = true;
  bool ignore_conditional = false;
};

// Works in the base's pixel type; `overlay` and the Y8-or-YV24 `mask` are already converted.
class Overlay : public FilterClip {
 public:
  Overlay(PClip base, PClip overlay, PClip mask, bool rgb_mask, const OverlaySettings& s,
          Environment& env)
      : FilterClip(std::move(base)),
        overlay_(std::move(overlay)),
        mask_(std::move(mask)),
        rgb_mask_(rgb_mask),
        s_(s),
        env_(env) {}

 protected:
  // Overlay and mask are read at the same frame number as the base. The base frame is copied
  // first, so areas the overlay does not reach are already right.
  PVideoFrame Frame(int n) override {
    std::shared_ptr<VideoFrame> out = CopyFrame(*child_->GetFrame(n));
    PVideoFrame o = overlay_->GetFrame(n);
    PVideoFrame m = mask_ ? mask_->GetFrame(n) : nullptr;
    // The offsets below are added to a local copy. Adding them to s_ would make them pile up from
    // frame to frame.
    OverlaySettings s = s_;
    if (!s.ignore_conditional) {
      s.opacity += Global("OL_opacity_offset");
      // The clamp comes before the cast because converting a floating-point value outside the
      // range of int is undefined.
      s.x += static_cast<int>(std::clamp(Global("OL_x_offset"), -1.0 * kFar, 1.0 * kFar));
      s.y += static_cast<int>(std::clamp(Global("OL_y_offset"), -1.0 * kFar, 1.0 * kFar));
    }
    // Positions far outside the picture all mean "nothing overlaps".
    s.x = std::clamp(s.x, -kFar, kFar);
    s.y = std::clamp(s.y, -kFar, kFar);
    // Opacity becomes a whole number of 256ths, so 0.5 is 128 and 1.0 is 256. The exact value 256
    // is what opens the copying path below.
    const int k = static_cast<int>(std::lround(std::clamp(s.opacity, 0.0, 1.0) * 256));
    std::vector<Component> comps = ComponentsOf(out->Type());
    // Blended fully and without a mask, every sample the overlay covers becomes the overlay's:
    // b + (o - b) * 1.0 is o exactly.
    if (s.mode == Mode::kBlend && !m && k == 256) {
      for (const Component& comp : comps)
        CopyOver(*o, comp, s, *out);
      return out;
    }
    // Luma first: the chroma decisions need the luma of the unchanged base.
    std::shared_ptr<const VideoFrame> base = CopyFrame(*out);
    for (size_t c = 0; c < comps.size(); ++c)
      Blend(*base, *o, m.get(), *out, comps, c, s, k);
    return out;
  }

 private:
  double Global(const char* name) const {
    Value v = env_.GetVar(name);
    // A variable that is not a finite number counts as no offset. This also keeps NaN away from
    // the clamp and the cast to int in Frame.
    return v.IsNumber() && std::isfinite(v.AsFloat()) ? v.AsFloat() : 0;
  }

  // The samples of one component that the overlay covers, copied from it.
  static void CopyOver(const VideoFrame& o, const Component& comp, const OverlaySettings& s,
                       VideoFrame& out) {
    ConstView ov(o, comp);
    MutableView dv(out, comp);
    // The position is scaled to the component's own grid. With halved chroma, x = 5 becomes chroma
    // column 2, which covers luma columns 4 and 5.
    const int x0 = s.x >> comp.shift_x, y0 = s.y >> comp.shift_y;
    // The overlap of both pictures in base coordinates. An overlay 100 wide at x = 600 on a 640
    // wide base fills columns 600 to 639; at x = -20 it starts with its own column 20.
    const int x1 = std::max(0, x0), x2 = std::min(dv.Width(), x0 + ov.Width());
    // Without the test x1 < x2, a position beside the picture would give memcpy a negative length,
    // which turns into a huge size_t.
    for (int y = std::max(0, y0); y < std::min(dv.Height(), y0 + ov.Height()) && x1 < x2; ++y) {
      // Only a step of 1 means that the samples lie next to each other. In YUY2 a block copy would
      // overwrite the other components too.
      if (comp.step == 1) {
        std::memcpy(&dv.At(x1, y), &ov.At(x1 - x0, y - y0), static_cast<size_t>(x2 - x1));
        continue;
      }
      for (int x = x1; x < x2; ++x)
        dv.At(x, y) = ov.At(x - x0, y - y0);
    }
  }

  // Blends one component over the overlap. Target gives the sample at full strength, then mask and
  // opacity decide how far the base moves towards it.
  void Blend(const VideoFrame& base, const VideoFrame& o, const VideoFrame* m, VideoFrame& out,
             const std::vector<Component>& comps, size_t c, const OverlaySettings& s, int k) const {
    const Component& comp = comps[c];
    ConstView bv(base, comp), ov(o, comp), by(base, comps[0]), oy(o, comps[0]);
    MutableView dv(out, comp);
    // An RGB mask gives its blue channel; with greymask=false the chroma uses the (YV24) mask's
    // own chroma. Either way the mask is read at the sample's luma position.
    std::unique_ptr<ConstView> mv;
    if (m != nullptr) {
      std::vector<Component> mc = ComponentsOf(m->Type());
      // `which` picks the mask component. A mask with a single component has no chroma, so index 0
      // serves all output components even when greymask is false.
      size_t which = rgb_mask_ ? size_t{kCompB} : (!s_.greymask && c > 0 && mc.size() == 3 ? c : 0);
      mv = std::make_unique<ConstView>(*m, mc[which]);
    }
    const int x0 = s.x >> comp.shift_x, y0 = s.y >> comp.shift_y;
    // Components after the first are chroma only in YUV. In RGB they are colour channels and
    // follow the same formula as the first.
    const bool chroma = c > 0 && !IsRGB(base.Type());
    for (int y = std::max(0, y0); y < std::min(dv.Height(), y0 + ov.Height()); ++y) {
      for (int x = std::max(0, x0); x < std::min(dv.Width(), x0 + ov.Width()); ++x) {
        // The luma position belonging to this sample. With a shift of 1, chroma column 7 looks at
        // luma column 14.
        const int lx = x << comp.shift_x, ly = y << comp.shift_y;
        // The same position inside the overlay, held within its picture. It is also used for the
        // mask, which has the overlay's size and not the base's.
        const int olx = std::min((x - x0) << comp.shift_x, oy.Width() - 1);
        const int oly = std::min((y - y0) << comp.shift_y, oy.Height() - 1);
        const int b = bv.At(x, y);
        double t = Target(s.mode, chroma, b, ov.At(x - x0, y - y0), by.At(lx, ly), oy.At(olx, oly));
        // Without a mask the overlay has full weight, and only the opacity counts.
        int mask = 255;
        if (mv)
          mask = mv->At(std::min(olx, mv->Width() - 1), std::min(oly, mv->Height() - 1));
        // Mask 128 and k 128 give a weight of about 0.25, so a base of 100 with a target of 200
        // becomes 125.
        double w = mask / 255.0 * k / 256.0;
        // The target is clamped before the blend, not after it. Base 200 with target 400 at half
        // weight gives 228, halfway to 255, where a late clamp would give 255.
        dv.At(x, y) = RoundByte(b + (std::clamp(t, 0.0, 255.0) - b) * w);
      }
    }
  }

  PClip overlay_;
  PClip mask_;
  bool rgb_mask_;
  OverlaySettings s_;
  // Held by reference, so the environment must outlive this clip. Frame reads the variables again
  // for each frame.
  Environment& env_;
};

// The argument numbers follow the signature string in RegisterLayering, so a change in its order
// has to be made here as well.
Value MakeOverlay(const Arguments& a, Environment& env) {
  PClip base = a[0].AsClip();
  PClip overlay = a[1].AsClip();
  const VideoInfo& bvi = VideoOf(base, "Overlay");
  VideoOf(overlay, "Overlay");
  OverlaySettings s;
  // Limited here too, so that adding the offset in Frame cannot overflow.
  s.x = std::clamp(a[2].IntOr(0), -kFar, kFar);
  s.y = std::clamp(a[3].IntOr(0), -kFar, kFar);
  s.opacity = a[5].FloatOr(1.0);
  s.mode = ParseMode(a[6].StringOr("Blend"));
  s.greymask = a[7].BoolOr(true);
  s.ignore_conditional = a[9].BoolOr(false);
  // The result returns to the base's type unless `output` names another one.
  PixelType output = bvi.pixel_type;
  if (a[8].Defined() && !ParsePixelType(a[8].AsString(), &output))
    throw Error("Overlay: Invalid 'output' colorspace specified.");
  const std::string matrix = a[10].BoolOr(false) ? "PC.601" : "";
  // RGB is worked on as YV24; YUV bases keep their own layout, so untouched areas stay exact.
  const PixelType work = IsRGB(bvi.pixel_type) ? PixelType::kYV24 : bvi.pixel_type;
  // Base and overlay must end up in the same type, because Overlay uses one component list for
  // both.
  PClip b = ConvertTo(env, base, work, matrix);
  PClip o = ConvertTo(env, overlay, work, matrix);
  PClip m;
  bool rgb_mask = false;
  if (a[4].Defined()) {
    m = a[4].AsClip();
    const VideoInfo& mvi = VideoOf(m, "Overlay");
    const VideoInfo& ovi = overlay->GetVideoInfo();
    // The mask is compared with the overlay, not with the base, because it is read at overlay
    // positions.
    if (mvi.width != ovi.width || mvi.height != ovi.height)
      throw Error("Overlay: Mask and overlay must have the same image size!");
    rgb_mask = IsRGB(mvi.pixel_type);
    // Separate chroma masks need YV24, where the mask's chroma has full size and can be read at
    // luma positions. RGB masks are left alone, since their blue channel is used directly.
    if (!rgb_mask && mvi.pixel_type != PixelType::kYV24 && !s.greymask)
      m = ConvertTo(env, m, PixelType::kYV24);
  }
  PClip result = std::make_shared<Overlay>(b, o, m, rgb_mask, s, env);
  // The same matrix is used on the way back, so RGB input and RGB output agree on the range of the
  // YUV step between them.
  return ConvertTo(env, result, output, matrix);
}

// ---- Layer

enum class LayerOp { kAdd, kSubtract, kLighten, kDarken, kMul, kFast };

LayerOp ParseLayerOp(const std::string& name) {
  static const struct {
    const char* name;
    LayerOp op;
  } kOps[] = {{"add", LayerOp::kAdd},         {"subtract", LayerOp::kSubtract},
              {"lighten", LayerOp::kLighten}, {"darken", LayerOp::kDarken},
              {"mul", LayerOp::kMul},         {"fast", LayerOp::kFast}};
  for (const auto& o : kOps) {
    if (strcasecmp(name.c_str(), o.name) == 0)
      return o.op;
  }
  throw Error("Layer: Invalid 'op' parameter.");
}

struct LayerSettings {
  LayerOp op = LayerOp::kAdd;
  // Strength on a scale that depends on the format: 257 is full for RGB32, where it multiplies
  // alpha, and 256 is full for YUY2.
  int level = 0;
  int x = 0, y = 0;
  int threshold = 0;
  bool use_chroma = true;
};

// Works directly on the packed bytes of RGB32 or YUY2. MakeLayer refuses other types, so Frame can
// treat whatever is not RGB32 as YUY2.
class Layer : public FilterClip {
 public:
  Layer(PClip base, PClip overlay, const LayerSettings& s)
      : FilterClip(std::move(base)), overlay_(std::move(overlay)), s_(s) {}

 protected:
  PVideoFrame Frame(int n) override {
    std::shared_ptr<VideoFrame> out = CopyFrame(*child_->GetFrame(n));
    PVideoFrame o = overlay_->GetFrame(n);
    if (vi_.pixel_type == PixelType::kRGB32)
      LayerRgb32(*o, *out);
    else
      LayerYuy2(*o, *out);
    return out;
  }

 private:
  // The threshold loosens the comparison. With base 100 and threshold 10, Lighten accepts an
  // overlay luma of 91 but not 90. The other operations apply everywhere.
  bool Applies(int by, int oy) const {
    if (s_.op == LayerOp::kLighten)
      return oy > by - s_.threshold;
    if (s_.op == LayerOp::kDarken)
      return oy < by + s_.threshold;
    return true;
  }

  // The blended sample for base b, overlay o, and strength (a 16-bit factor for RGB32, 8-bit for
  // YUY2, as `shift` says).
  int Mix(int b, int o, int strength, int shift) const {
    // A plain average that ignores the strength. It rounds up and cannot pass 255, since (255 +
    // 255 + 1) / 2 is 255.
    if (s_.op == LayerOp::kFast)
      return (b + o + 1) / 2;
    // Subtract is a blend towards the inverted overlay, so at full strength the result is 255 - o.
    if (s_.op == LayerOp::kSubtract)
      o = 255 - o;
    if (s_.op == LayerOp::kMul)
      o = b * o / 256;
    // At full strength the factor equals 1 << shift, which yields `o` exactly. The clamp catches
    // levels above full strength or below zero, which lead outside the byte range.
    return ClampByte(b + (((o - b) * strength) >> shift));
  }

  void LayerRgb32(const VideoFrame& o, VideoFrame& out) const {
    // Only rows and columns inside both pictures are visited, so negative positions skip the start
    // of the overlay.
    for (int y = std::max(0, s_.y); y < std::min(out.Height(), s_.y + o.Height()); ++y) {
      uint8_t* d = out.Data(0) + size_t(y) * out.Pitch(0);
      const uint8_t* s = o.Data(0) + size_t(y - s_.y) * o.Pitch(0);
      for (int x = std::max(0, s_.x); x < std::min(out.Width(), s_.x + o.Width()); ++x) {
        uint8_t* dp = d + 4 * x;
        const uint8_t* sp = s + 4 * (x - s_.x);
        int ob = sp[0], og = sp[1], orr = sp[2];
        // Replaces the overlay colour by its luma. The weights add up to 256, so a grey pixel
        // keeps its value: 200 gives (51200 + 128) >> 8 = 200.
        if (!s_.use_chroma)
          ob = og = orr = (ob * 29 + og * 150 + orr * 77 + 128) >> 8;
        // The base luma is taken before any channel is changed, so all three channels follow one
        // decision.
        int by = (dp[0] * 29 + dp[1] * 150 + dp[2] * 77 + 128) >> 8;
        int oy = (ob * 29 + og * 150 + orr * 77 + 128) >> 8;
        if (!Applies(by, oy))
          continue;
        // The added 1 makes full strength exact: alpha 255 times level 257 is 65535, and 65536 is
        // the factor 1.0 for a shift of 16.
        const int strength = sp[3] * s_.level + 1;
        const int src[3] = {ob, og, orr};
        // Only blue, green and red are blended, so the base keeps its own alpha.
        for (int ch = 0; ch < 3; ++ch)
          dp[ch] = static_cast<uint8_t>(Mix(dp[ch], src[ch], strength, 16));
      }
    }
  }

  void LayerYuy2(const VideoFrame& o, VideoFrame& out) const {
    // Two YUY2 pixels share one U and V, so the overlay can only start at an even column. Position
    // 5 becomes 4, and -3 becomes -4.
    const int ox = s_.x & ~1;
    for (int y = std::max(0, s_.y); y < std::min(out.Height(), s_.y + o.Height()); ++y) {
      uint8_t* d = out.Data(0) + size_t(y) * out.Pitch(0);
      const uint8_t* s = o.Data(0) + size_t(y - s_.y) * o.Pitch(0);
      // Starts at an even column, as both 0 and `ox` are even, and takes one pair of four bytes
      // per step.
      for (int x = std::max(0, ox); x < std::min(out.Width(), ox + o.Width()); x += 2) {
        uint8_t* dp = d + 2 * x;
        const uint8_t* sp = s + 2 * (x - ox);
        // The chroma of a pair follows the decision for its left luma, taken before any change.
        const uint8_t base_luma[4] = {dp[0], dp[0], dp[2], dp[0]};
        for (int i = 0; i < 4; ++i) {
          // In the byte order Y0 U Y1 V, the odd bytes are chroma.
          const bool chroma = i & 1;
          if (!Applies(base_luma[i], sp[chroma ? 0 : i]))
            continue;
          // Without chroma the overlay counts as colourless, so the base's colour fades towards
          // 128 instead of staying as it is.
          int ov = chroma && !s_.use_chroma ? 128 : sp[i];
          if (chroma && s_.op == LayerOp::kMul) {
            // Multiplies the distance from neutral by the overlay's left luma, then mixes by
            // level. Chroma 200 with luma 128 aims at 164; level 128 goes halfway, to 182.
            dp[i] = ClampByte(dp[i] +
                              ((((128 + (dp[i] - 128) * sp[0] / 256)) - dp[i]) * s_.level >> 8));
            continue;
          }
          if (chroma && s_.op == LayerOp::kSubtract)
            ov = 255 - ov;
          // Chroma is blended here and not in Mix, because Mix would invert the value a second
          // time for Subtract. Fast may use Mix, as it only averages.
          dp[i] = static_cast<uint8_t>(chroma && s_.op != LayerOp::kFast
                                           ? ClampByte(dp[i] + (((ov - dp[i]) * s_.level) >> 8))
                                           : Mix(dp[i], ov, s_.level, 8));
        }
      }
    }
  }

  PClip overlay_;
  LayerSettings s_;
};

Value MakeLayer(const Arguments& a) {
  PClip base = a[0].AsClip(), overlay = a[1].AsClip();
  const VideoInfo& bvi = VideoOf(base, "Layer");
  const VideoInfo& ovi = VideoOf(overlay, "Layer");
  if (bvi.pixel_type != PixelType::kRGB32 && bvi.pixel_type != PixelType::kYUY2)
    throw Error("Layer: Only RGB32 and YUY2 supported");
  // The formats must match because both pictures are read with the same byte layout, but the sizes
  // may differ.
  RequireSameFormat(bvi, ovi, "Layer", false);
  LayerSettings s;
  s.op = ParseLayerOp(a[2].StringOr("add"));
  // The defaults mean full strength: 257 turns alpha 255 into 65535, and 256 is 1.0 for a shift of
  // 8.
  s.level = a[3].IntOr(bvi.pixel_type == PixelType::kRGB32 ? 257 : 256);
  s.x = std::clamp(a[4].IntOr(0), -kFar, kFar);
  s.y = std::clamp(a[5].IntOr(0), -kFar, kFar);
  s.threshold = a[6].IntOr(0);
  s.use_chroma = a[7].BoolOr(true);
  if (!s.use_chroma &&
      (s.op == LayerOp::kLighten || s.op == LayerOp::kDarken || s.op == LayerOp::kFast))
    throw Error("Layer: use_chroma must be true for this op");
  return PClip(std::make_shared<Layer>(base, overlay, s));
}

// ---- Mask, ResetMask, ColorKeyMask

void RequireRgb32(const VideoInfo& vi, const char* filter) {
  if (vi.pixel_type != PixelType::kRGB32)
    throw Error(std::string(filter) + ": requires RGB32 input");
}

// Puts the luma of the mask picture into the alpha of the child and leaves its colours alone. The
// mask's own alpha is not read.
class MaskClip : public FilterClip {
 public:
  MaskClip(PClip child, PClip mask) : FilterClip(std::move(child)), mask_(std::move(mask)) {}

 protected:
  PVideoFrame Frame(int n) override {
    std::shared_ptr<VideoFrame> out = CopyFrame(*child_->GetFrame(n));
    PVideoFrame m = mask_->GetFrame(n);
    for (int y = 0; y < out->Height(); ++y) {
      uint8_t* d = out->Data(0) + size_t(y) * out->Pitch(0);
      const uint8_t* s = m->Data(0) + size_t(y) * m->Pitch(0);
      for (int x = 0; x < out->Width(); ++x) {
        const uint8_t* p = s + 4 * x;
        // Bytes are in the order B, G, R, so p[2] is red. The weights add up to 1, which keeps
        // greys unchanged; pure red of 255 gives 76.
        d[4 * x + 3] = RoundByte(0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0]);
      }
    }
    return out;
  }

 private:
  PClip mask_;
};

Value MakeMask(const PClip& clip, const PClip& mask) {
  const VideoInfo& vi = VideoOf(clip, "Mask");
  const VideoInfo& mvi = VideoOf(mask, "Mask");
  RequireRgb32(vi, "Mask");
  RequireRgb32(mvi, "Mask");
  // Frame walks the mask with the bounds of the clip, so a smaller mask would be read past its
  // end.
  RequireSameFormat(vi, mvi, "Mask", true);
  return PClip(std::make_shared<MaskClip>(clip, mask));
}

// Sets alpha where `keyed` says so; alpha is byte 3 of each RGB32 pixel.
template <class Keyed>
PClip ChangeAlpha(const PClip& clip, Keyed keyed, int alpha) {
  // The test and the alpha value are captured by copy, because the returned clip uses them long
  // after this call. The frame is already a private copy, so writing to it is allowed.
  return ChangeFrames(clip, [keyed, alpha](VideoFrame& f, int) {
    for (int y = 0; y < f.Height(); ++y) {
      uint8_t* row = f.Data(0) + size_t(y) * f.Pitch(0);
      for (int x = 0; x < f.Width(); ++x) {
        if (keyed(row + 4 * x))
          row[4 * x + 3] = static_cast<uint8_t>(alpha);
      }
    }
  });
}

Value MakeColorKeyMask(const Arguments& a) {
  const PClip& clip = a[0].AsClip();
  RequireRgb32(VideoOf(clip, "ColorKeyMask"), "ColorKeyMask");
  const int color = a[1].IntOr(0);
  // The blue tolerance is also the default for green and red, so giving tolB alone sets all three.
  const int tol_b = a[2].IntOr(10), tol_g = a[3].IntOr(tol_b), tol_r = a[4].IntOr(tol_b);
  // The colour is written as 0xRRGGBB, the reverse of the byte order in the frame.
  const int r = (color >> 16) & 255, g = (color >> 8) & 255, b = color & 255;
  return ChangeAlpha(
      clip,
      [=](const uint8_t* p) {
        // All three channels must be close enough, with both limits included: blue 100 and
        // tolerance 10 accept 90 to 110. Pixels that do not match keep their alpha.
        return std::abs(p[0] - b) <= tol_b && std::abs(p[1] - g) <= tol_g &&
               std::abs(p[2] - r) <= tol_r;
      },
      0);
}

// ---- Merge, MergeLuma, MergeChroma, Subtract

class TwoClip : public FilterClip {
 public:
  using Combine = std::function<void(const VideoFrame& a, const VideoFrame& b, VideoFrame& out)>;
  TwoClip(PClip a, PClip b, Combine combine, bool longest)
      : FilterClip(std::move(a)), other_(std::move(b)), combine_(std::move(combine)) {
    // Lets the result run as long as the longer clip. Otherwise it keeps the length of the first
    // one.
    if (longest)
      vi_.num_frames = std::max(vi_.num_frames, other_->GetVideoInfo().num_frames);
  }

 protected:
  PVideoFrame Frame(int n) override {
    PVideoFrame a = child_->GetFrame(n), b = other_->GetFrame(n);
    auto out = VideoFrame::Create(vi_);
    // Starting from a copy of `a` means the callback need only write what it changes. MergeLuma
    // relies on this to keep the chroma.
    out->CopyFrom(*a);
    combine_(*a, *b, *out);
    return out;
  }

 private:
  PClip other_;
  Combine combine_;
};

// out = a + (b - a) * weight on the selected components.
Value MakeMerge(const PClip& a, const PClip& b, double weight, std::vector<int> comps,
                const std::string& filter) {
  const VideoInfo& va = VideoOf(a, filter);
  RequireSameFormat(va, VideoOf(b, filter), filter, true);
  // Selecting single components makes sense only for luma and chroma. Merge handles all components
  // alike and so accepts RGB too.
  if (filter != "Merge" && !IsYUV(va.pixel_type))
    throw Error(filter + ": YUV data only (no RGB); use ConvertToYUY2 or ConvertToYV12");
  if (filter == "MergeChroma" && va.pixel_type == PixelType::kY8)
    throw Error("MergeChroma: Y8 has no chroma");
  // Nothing of `b` would be visible, so the first clip itself is returned. This comes after the
  // checks, so unsuitable clips still raise an error.
  if (weight <= 0)
    return a;
  // Only Merge may return `b` whole. For MergeLuma that would bring in the chroma of `b` as well.
  if (weight >= 1 && filter == "Merge")
    return b;
  // An empty list stands for all components, including alpha in RGB32.
  if (comps.empty()) {
    for (size_t c = 0; c < ComponentsOf(va.pixel_type).size(); ++c)
      comps.push_back(static_cast<int>(c));
  }
  return PClip(std::make_shared<TwoClip>(
      a, b,
      [comps, weight](const VideoFrame& fa, const VideoFrame& fb, VideoFrame& out) {
        std::vector<Component> all = ComponentsOf(fa.Type());
        for (int c : comps) {
          ConstView va(fa, all[c]), vb(fb, all[c]);
          MutableView d(out, all[c]);
          // A weight of 0.25 with samples 100 and 200 gives 125. MergeLuma and MergeChroma may
          // have weights above 1, which go beyond `b` and are clamped by RoundByte.
          for (int y = 0; y < d.Height(); ++y)
            for (int x = 0; x < d.Width(); ++x)
              d.At(x, y) = RoundByte(va.At(x, y) + (vb.At(x, y) - va.At(x, y)) * weight);
        }
      },
      false));
}

Value MakeSubtract(const PClip& a, const PClip& b) {
  const VideoInfo& va = VideoOf(a, "Subtract");
  RequireSameFormat(va, VideoOf(b, "Subtract"), "Subtract", true);
  const bool yuv = IsYUV(va.pixel_type);
  return PClip(std::make_shared<TwoClip>(
      a, b,
      [yuv](const VideoFrame& fa, const VideoFrame& fb, VideoFrame& out) {
        std::vector<Component> all = ComponentsOf(fa.Type());
        for (size_t c = 0; c < all.size(); ++c) {
          // The level that stands for no difference: 126 for YUV luma, 128 for all else. Luma 100
          // minus 90 gives 136, and larger differences are clamped to the byte range.
          const int neutral = yuv && c == 0 ? 126 : 128;
          ConstView va(fa, all[c]), vb(fb, all[c]);
          MutableView d(out, all[c]);
          for (int y = 0; y < d.Height(); ++y)
            for (int x = 0; x < d.Width(); ++x)
              d.At(x, y) = ClampByte(neutral + va.At(x, y) - vb.At(x, y));
        }
      },
      true));
}

// Adds one signature for each accepted name of the weight, so a script can use "weight" or the
// filter's own older name.
void AddMerge(FunctionTable& table, const char* name, const char* old_weight, double fallback,
              std::vector<int> comps) {
  std::vector<std::string> weights = {"weight"};
  if (old_weight != nullptr)
    weights.push_back(old_weight);
  for (const std::string& weight : weights) {
    // The lambda copies the pointer `name`, not its text, so callers must pass strings that live
    // as long as the table, such as literals.
    table.Add(name, "cc[" + weight + "]f", [=](const Arguments& a, Environment&) {
      return MakeMerge(a[0].AsClip(), a[1].AsClip(), a[2].FloatOr(fallback), comps, name);
    });
  }
}

}  // namespace

void RegisterLayering(FunctionTable& table) {
  table.Add("Overlay",
            "cc[x]i[y]i[mask]c[opacity]f[mode]s[greymask]b[output]s[ignore_conditional]b"
            "[pc_range]b",
            MakeOverlay);
  table.Add("Layer", "cc[op]s[level]i[x]i[y]i[threshold]i[use_chroma]b",
            [](const Arguments& a, Environment&) { return MakeLayer(a); });
  table.Add("Mask", "cc", [](const Arguments& a, Environment&) {
    return MakeMask(a[0].AsClip(), a[1].AsClip());
  });
  table.Add("ResetMask", "c", [](const Arguments& a, Environment&) {
    // The type is checked first because ChangeAlpha writes byte 3 of four-byte pixels, a layout
    // that only RGB32 has here.
    RequireRgb32(VideoOf(a[0].AsClip(), "ResetMask"), "ResetMask");
    return ChangeAlpha(
        a[0].AsClip(), [](const uint8_t*) { return true; }, 255);
  });
  table.Add("ColorKeyMask", "c[color]i[tolB]i[tolG]i[tolR]i",
            [](const Arguments& a, Environment&) { return MakeColorKeyMask(a); });
  // Merge averages both clips by default, while MergeLuma and MergeChroma take the selected
  // components entirely from the second clip.
  AddMerge(table, "Merge", nullptr, 0.5, {});
  AddMerge(table, "MergeLuma", "lumaweight", 1.0, {kCompY});
  AddMerge(table, "MergeChroma", "chromaweight", 1.0, {kCompU, kCompV});
  table.Add("Subtract", "cc", [](const Arguments& a, Environment&) {
    return MakeSubtract(a[0].AsClip(), a[1].AsClip());
  });
}

}  // namespace avs
