// ConvertBackToYUY2: ConvertToYUY2, except that RGB input takes the chroma of the left pixel of
// each pair instead of averaging the pair, so RGB that came from YUY2 goes back without blur.
#include <memory>
#include <string>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/filter_clip.h"
#include "platform/avisynth/filters/pixel/components.h"
#include "platform/avisynth/filters/registration.h"

namespace avs {

namespace {

// YV24 to YUY2 keeping the chroma of the even columns.
class LeftChroma : public FilterClip {
 public:
  explicit LeftChroma(PClip yv24) : FilterClip(std::move(yv24)) {
    vi_.pixel_type = PixelType::kYUY2;
  }

 protected:
  PVideoFrame Frame(int n) override {
    PVideoFrame src = child_->GetFrame(n);
    auto out = VideoFrame::Create(vi_);
    std::vector<Component> in = ComponentsOf(PixelType::kYV24);
    std::vector<Component> to = ComponentsOf(PixelType::kYUY2);
    for (size_t c = 0; c < 3; ++c) {
      ConstView s(*src, in[c]);
      MutableView d(*out, to[c]);
      const int step = c == 0 ? 1 : 2;
      for (int y = 0; y < d.Height(); ++y)
        for (int x = 0; x < d.Width(); ++x)
          d.At(x, y) = s.At(x * step, y);
    }
    return out;
  }
};

Value MakeConvertBack(const PClip& clip, const std::string& matrix, Environment& env) {
  const VideoInfo& vi = VideoOf(clip, "ConvertBackToYUY2");
  if (vi.width % 2 != 0)
    throw Error("ConvertBackToYUY2: the width must be even");
  if (!IsRGB(vi.pixel_type) && vi.pixel_type != PixelType::kYV24)
    return ConvertTo(env, clip, PixelType::kYUY2, matrix);
  return PClip(std::make_shared<LeftChroma>(ConvertTo(env, clip, PixelType::kYV24, matrix)));
}

}  // namespace

void RegisterConvertBack(FunctionTable& table) {
  table.Add("ConvertBackToYUY2", "c[matrix]s", [](const Arguments& a, Environment& env) {
    return MakeConvertBack(a[0].AsClip(), a[1].StringOr(""), env);
  });
}

}  // namespace avs
