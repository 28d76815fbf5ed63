// Pictures of each frame's own audio: a goniometer of the stereo image (mono lies on the vertical
// centre line, the left channel alone on the up-left diagonal) and per-channel dB meters.
#include "platform/avisynth/filters/pixel/audio_scopes.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/avisynth/error.h"
#include "platform/avisynth/filters/audio_convert.h"
#include "platform/avisynth/filters/filter_clip.h"
#include "platform/avisynth/filters/pixel/components.h"

namespace avs {

namespace {

constexpr int kScopeSize = 512;
constexpr uint8_t kTrace = 235;

// Calls `use(samples, count)` on the interleaved samples of frame n, in the audio clip's sample
// type, a block at a time so that a long frame does not need one large buffer.
template <class Sample, class Use>
void ForFrameAudio(Clip& audio, int n, Use use) {
  constexpr int64_t kBlock = 4096;
  const VideoInfo& vi = audio.GetVideoInfo();
  const int64_t end = vi.AudioSamplesFromFrames(n + 1);
  std::vector<Sample> block(static_cast<size_t>(kBlock * vi.channels));
  for (int64_t at = vi.AudioSamplesFromFrames(n); at < end; at += kBlock) {
    const int64_t count = std::min(kBlock, end - at);
    audio.GetAudio(block.data(), at, count);
    use(block.data(), static_cast<size_t>(count));
  }
}

class Goniometer : public FilterClip {
 public:
  // With `overlay` the trace is drawn into the child's picture; otherwise it replaces the
  // picture with a 512 x 512 frame of `type`.
  Goniometer(PClip child, bool overlay, PixelType type)
      : FilterClip(std::move(child)),
        audio_(ConvertAudio(child_, SampleType::kFloat)),
        overlay_(overlay) {
    if (!overlay_) {
      vi_.width = vi_.height = kScopeSize;
      vi_.pixel_type = type;
    }
  }

 protected:
  PVideoFrame Frame(int n) override {
    std::shared_ptr<VideoFrame> out;
    if (overlay_) {
      out = CopyFrame(*child_->GetFrame(n));
    } else {
      out = VideoFrame::Create(vi_);
      std::vector<Component> comps = ComponentsOf(vi_.pixel_type);
      for (size_t c = 0; c < comps.size(); ++c) {
        MutableView v(*out, comps[c]);
        for (int y = 0; y < v.Height(); ++y)
          for (int x = 0; x < v.Width(); ++x)
            v.At(x, y) = c == 0 ? 16 : 128;
      }
    }
    MutableView luma(*out, ComponentsOf(out->Type())[kCompY]);
    ForFrameAudio<float>(*audio_, n, [&](const float* s, size_t count) {
      for (size_t i = 0; i < count; ++i) {
        const double l = std::clamp<double>(s[2 * i], -1, 1);
        const double r = std::clamp<double>(s[2 * i + 1], -1, 1);
        const int x = std::min(kScopeSize - 1, static_cast<int>(std::lround(256 + (r - l) * 128)));
        const int y = std::min(kScopeSize - 1, static_cast<int>(std::lround(256 - (l + r) * 128)));
        if (x < luma.Width() && y < luma.Height())
          luma.At(x, y) = kTrace;
      }
    });
    return out;
  }

 private:
  PClip audio_;
  bool overlay_;
};

// One bar per channel in the middle half of its share of the width, rising from the bottom:
// -90 dB at the bottom edge, 0 dB at the top. The bar is grey up to the peak level and bright up
// to the RMS level.
class AudioLevels : public FilterClip {
 public:
  explicit AudioLevels(PClip child)
      : FilterClip(std::move(child)), audio_(ConvertAudio(child_, SampleType::kInt16)) {}

 protected:
  PVideoFrame Frame(int n) override {
    std::shared_ptr<VideoFrame> out = CopyFrame(*child_->GetFrame(n));
    MutableView luma(*out, ComponentsOf(out->Type())[kCompY]);
    const int channels = vi_.channels, w = luma.Width(), h = luma.Height();
    std::vector<double> squares(channels, 0);
    std::vector<int> peak(channels, 0);
    size_t total = 0;
    ForFrameAudio<int16_t>(*audio_, n, [&](const int16_t* s, size_t count) {
      for (size_t i = 0; i < count; ++i) {
        for (int c = 0; c < channels; ++c) {
          const int v = s[i * channels + c];
          squares[c] += double(v) * v;
          peak[c] = std::max(peak[c], std::abs(v));
        }
      }
      total += count;
    });
    if (total == 0)
      return out;
    for (int c = 0; c < channels; ++c) {
      const int rms_rows = Rows(20 * std::log10(std::sqrt(squares[c] / total) / 32768), h);
      const int peak_rows = Rows(20 * std::log10(peak[c] / 32768.0), h);
      const int left = c * w / channels, right = (c + 1) * w / channels;
      const int quarter = (right - left) / 4;
      for (int x = left + quarter; x < right - quarter; ++x)
        for (int y = h - peak_rows; y < h; ++y)
          luma.At(x, y) = y >= h - rms_rows ? kTrace : 128;
    }
    return out;
  }

 private:
  static int Rows(double db, int height) {
    if (!std::isfinite(db))
      return 0;
    return std::clamp(static_cast<int>(std::lround(height * (db + 90) / 90)), 0, height);
  }

  PClip audio_;
};

}  // namespace

PClip MakeAudioHistogram(const PClip& clip, const std::string& mode) {
  const VideoInfo& vi = clip->GetVideoInfo();
  const char* m = mode.c_str();
  const bool stereo = strcasecmp(m, "stereo") == 0, y8 = strcasecmp(m, "stereoY8") == 0,
             overlay = strcasecmp(m, "stereooverlay") == 0;
  if (stereo || y8 || overlay) {
    if (vi.channels != 2)
      throw Error("Histogram: " + mode + " mode needs a clip with stereo audio");
    if (overlay && vi.pixel_type != PixelType::kYV12)
      throw Error("Histogram: stereooverlay mode needs a YV12 clip");
    return std::make_shared<Goniometer>(clip, overlay, y8 ? PixelType::kY8 : PixelType::kYV12);
  }
  if (strcasecmp(m, "audiolevels") == 0) {
    if (!vi.HasAudio())
      throw Error("Histogram: audiolevels mode needs a clip with audio");
    if (!IsPlanar(vi.pixel_type))
      throw Error("Histogram: audiolevels mode needs a planar clip");
    return std::make_shared<AudioLevels>(clip);
  }
  return nullptr;
}

}  // namespace avs
