// A clip computed from one child clip; by default it passes the child's frames and audio through.
#pragma once

#include "platform/avisynth/clip.h"

namespace avs {

class FilterClip : public Clip {
 public:
  explicit FilterClip(PClip child) : child_(std::move(child)), vi_(child_->GetVideoInfo()) {}
  ~FilterClip() override { ReleaseInput(child_); }
  FilterClip(const FilterClip&) = delete;
  FilterClip& operator=(const FilterClip&) = delete;
  const VideoInfo& GetVideoInfo() const override { return vi_; }
  // A filter that keeps its input's length and field flags keeps each frame's order as well.
  bool GetParity(int n) const override {
    const VideoInfo &own = GetVideoInfo(), &in = child_->GetVideoInfo();
    if (own.num_frames == in.num_frames && own.field_based == in.field_based &&
        own.top_field_first == in.top_field_first)
      return child_->GetParity(n);
    return Clip::GetParity(n);
  }

 protected:
  PVideoFrame Frame(int n) override { return child_->GetFrame(n); }
  void Audio(void* buffer, int64_t start, int64_t count) override {
    child_->GetAudio(buffer, start, count);
  }

  PClip child_;
  VideoInfo vi_;
};

}  // namespace avs
