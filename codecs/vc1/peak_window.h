// The peak of a constrained stream: no run of `frames` consecutive pictures (the peak buffer's
// length) may carry more than `limit` bits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>

namespace vantrel::vc1 {

class PeakWindow {
 public:
  PeakWindow() = default;
  PeakWindow(int frames, double limit) : frames_(frames), limit_(limit) {}

  bool Active() const { return frames_ > 0; }
  int Frames() const { return frames_; }
  double Limit() const { return limit_; }
  // The bits the next `pictures` pictures may carry together, the window's other pictures
  // being the latest ones.
  double Room(int pictures) const {
    // The oldest pictures leave the window as the new ones come in.
    const size_t leaving = static_cast<size_t>(std::max(0, pictures - 1));
    const size_t waiting = static_cast<size_t>(std::max(0, frames_ - 1)) - recent_.size();
    double held = sum_;
    for (size_t i = waiting; i < leaving && i - waiting < recent_.size(); ++i)
      held -= recent_[i - waiting];
    return limit_ - held;
  }
  void Add(int64_t bits) {
    recent_.push_back(static_cast<double>(bits));
    sum_ += static_cast<double>(bits);
    if (static_cast<int>(recent_.size()) >= frames_) {
      sum_ -= recent_.front();
      recent_.pop_front();
    }
  }

 private:
  int frames_ = 0;
  double limit_ = 0;
  std::deque<double> recent_;  // the latest frames_ - 1 pictures
  double sum_ = 0;
};

}  // namespace vantrel::vc1
