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

 protected:
  PVideoFrame Frame(int n) override { return child_->GetFrame(n); }
  void Audio(void* buffer, int64_t start, int64_t count) override {
    child_->GetAudio(buffer, start, count);
  }

  PClip child_;
  VideoInfo vi_;
};

}  // namespace avs
