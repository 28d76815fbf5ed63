// One writer input's encoding thread behind a small bounded queue: the caller's reads, the colour
// conversion and every stream's encoder overlap, and memory stays bounded.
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

namespace wmf {

class InputPipeline {
 public:
  // The encoder is open; its packets go to stream `streamIndex` of the muxer.
  InputPipeline(std::unique_ptr<StreamEncoder> encoder, AsfMuxer* muxer, int streamIndex,
                size_t capacity);
  InputPipeline(const InputPipeline&) = delete;
  InputPipeline& operator=(const InputPipeline&) = delete;
  ~InputPipeline();

  // Queues the sample, holding a reference to its buffer; waits while the queue is full. The
  // failure of an earlier sample is returned instead.
  HRESULT Push(QWORD time, INSSBuffer* sample);
  // Encodes what is queued, drains the encoder and ends the stream; the first failure.
  HRESULT Finish();
  HRESULT Status() const { return status_.load(); }

 private:
  struct Item {
    QWORD time;
    ComPtr<INSSBuffer> sample;  // null marks the end
  };
  void Run();
  void Fail(HRESULT hr);

  std::unique_ptr<StreamEncoder> encoder_;
  AsfMuxer* muxer_;
  int streamIndex_;
  size_t capacity_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> queue_;
  std::atomic<HRESULT> status_{0};
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace wmf
