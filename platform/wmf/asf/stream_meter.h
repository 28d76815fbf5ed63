// What one stream really carried: its bytes over its time span, and the highest rate it reached
// over a buffer window.
#pragma once

#include <cstdint>
#include <deque>

namespace wmf::asf {

class StreamMeter {
 public:
  // The peak is measured over windows of this length (1 s when 0).
  explicit StreamMeter(uint32_t windowMs) : windowMs_(windowMs > 0 ? windowMs : 1000) {}

  // One media object presented at `startMs` for `durationMs`.
  void Add(int64_t startMs, int64_t durationMs, uint32_t bytes);

  bool Empty() const { return objects_ == 0; }
  uint64_t Bytes() const { return bytes_; }
  int64_t StartMs() const { return startMs_; }
  int64_t EndMs() const { return endMs_; }
  uint32_t LargestObject() const { return largest_; }
  uint32_t WindowMs() const { return windowMs_; }
  // Bits per second over the span from the first object's start to the last one's end; 0 when
  // the span is empty.
  uint32_t AverageBitrate() const;
  // The most bits per second that objects starting within any one window carried.
  uint32_t PeakBitrate() const;

 private:
  struct Object {
    int64_t startMs;
    uint32_t bytes;
  };

  uint32_t windowMs_;
  uint64_t objects_ = 0;
  uint64_t bytes_ = 0;
  int64_t startMs_ = 0;
  int64_t endMs_ = 0;
  uint32_t largest_ = 0;
  std::deque<Object> window_;
  uint64_t windowBytes_ = 0;
  uint64_t peakWindowBytes_ = 0;
};

}  // namespace wmf::asf
