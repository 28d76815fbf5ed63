// One writer input's encoding behind a small bounded queue, on threads of its own: the caller's
// reads, the colour conversion and every stream's encoder overlap, and memory stays bounded.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/win32/com.h"
#include "platform/wmf/asf_muxer.h"
#include "platform/wmf/buffer.h"
#include "platform/wmf/stream_encoder.h"
#include "platform/wmf/video_encoder.h"

namespace wmf {

// A bounded queue between two threads; an empty item marks the end.
template <class T>
class HandOff {
 public:
  explicit HandOff(size_t capacity) : capacity_(capacity) {}
  // Waits for room unless `stop` says the taker no longer needs it.
  template <class Stop>
  void Put(T item, Stop stop) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return items_.size() < capacity_ || stop(); });
    items_.push_back(std::move(item));
    changed_.notify_all();
  }
  // The end marker goes in whatever the queue holds: the taker empties it first.
  void PutEnd(T end) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(end));
    changed_.notify_all();
  }
  T Take() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !items_.empty(); });
    T item = std::move(items_.front());
    items_.pop_front();
    changed_.notify_all();
    return item;
  }
  // Wakes a waiting Put so that it looks at its stop condition again.
  void Wake() {
    std::lock_guard lock(mutex_);
    changed_.notify_all();
  }

 private:
  size_t capacity_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<T> items_;
};

class InputPipeline {
 public:
  // The encoder is open; its packets go to stream `streamIndex` of the muxer, or nowhere without
  // a muxer (a preprocessing pass keeps only the encoder's statistics). A video encoder converts
  // on one thread and encodes on another.
  InputPipeline(std::unique_ptr<StreamEncoder> encoder, AsfMuxer* muxer, int streamIndex,
                size_t capacity);
  InputPipeline(const InputPipeline&) = delete;
  InputPipeline& operator=(const InputPipeline&) = delete;
  ~InputPipeline();

  // Queues the sample, holding a reference to its buffer; waits while the queue is full. The
  // failure of an earlier sample is returned instead.
  HRESULT Push(QWORD time, INSSBuffer* sample);
  // Ends the stream after what is queued: the encoder is drained on its thread.
  void Close();
  bool Closed();
  // Closes, and waits for the threads; the first failure.
  HRESULT Finish();
  HRESULT Status() const { return status_.load(); }
  // The encoder, for what it learnt once the pipeline has finished.
  const StreamEncoder& Encoder() const { return *encoder_; }

 private:
  struct Sample {
    QWORD time = 0;
    ComPtr<INSSBuffer> buffer;  // null marks the end
  };
  void RunWhole();
  void RunConversion();
  void RunEncoding();
  void EndStream(const PacketSink& sink);
  PacketSink Sink();
  void Fail(HRESULT hr);
  bool Failed() const { return FAILED(status_.load()); }

  std::unique_ptr<StreamEncoder> encoder_;
  VideoEncoder* video_;  // the same encoder when it works in two stages
  AsfMuxer* muxer_;
  int streamIndex_;
  HandOff<Sample> samples_;
  HandOff<FramePtr> frames_;
  std::atomic<HRESULT> status_{0};
  std::mutex closeMutex_;
  bool closed_ = false;
  bool joined_ = false;
  std::thread converter_;
  std::thread encoderThread_;
};

}  // namespace wmf
