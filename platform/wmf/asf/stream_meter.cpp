/*
 * Adds up a stream's objects as they come and keeps those of the latest window in a queue, whose
 * byte total gives the peak; rates are computed only when asked for.
 */
#include "platform/wmf/asf/stream_meter.h"

#include <algorithm>
#include <limits>

namespace wmf::asf {
namespace {

uint32_t Rate(uint64_t bytes, int64_t ms) {
  if (ms <= 0)
    return 0;
  // Bytes times 8 bits times 1000 ms per second: 125000 bytes in 1000 ms make 1000000.
  const uint64_t rate = bytes * 8000 / static_cast<uint64_t>(ms);
  return static_cast<uint32_t>(std::min<uint64_t>(rate, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

void StreamMeter::Add(int64_t startMs, int64_t durationMs, uint32_t bytes) {
  if (objects_ == 0) {
    startMs_ = startMs;
    endMs_ = startMs;
  }
  ++objects_;
  bytes_ += bytes;
  startMs_ = std::min(startMs_, startMs);
  endMs_ = std::max(endMs_, startMs + std::max<int64_t>(durationMs, 0));
  largest_ = std::max(largest_, bytes);

  window_.push_back({startMs, bytes});
  windowBytes_ += bytes;
  // With a 1000 ms window, an object from 0 ms drops out when one at 1000 ms arrives. The object
  // just added stays, as the window is longer than zero, so the queue cannot run empty here.
  while (window_.front().startMs <= startMs - static_cast<int64_t>(windowMs_)) {
    windowBytes_ -= window_.front().bytes;
    window_.pop_front();
  }
  peakWindowBytes_ = std::max(peakWindowBytes_, windowBytes_);
}

uint32_t StreamMeter::AverageBitrate() const {
  return Rate(bytes_, endMs_ - startMs_);
}

uint32_t StreamMeter::PeakBitrate() const {
  return Rate(peakWindowBytes_, windowMs_);
}

}  // namespace wmf::asf
