#include "platform/wmf/input_pipeline.h"

namespace wmf {

InputPipeline::InputPipeline(std::unique_ptr<StreamEncoder> encoder, AsfMuxer* muxer,
                             int streamIndex, size_t capacity)
    : encoder_(std::move(encoder)), muxer_(muxer), streamIndex_(streamIndex), capacity_(capacity) {
  thread_ = std::thread([this] { Run(); });
}

InputPipeline::~InputPipeline() {
  Finish();
}

void InputPipeline::Fail(HRESULT hr) {
  HRESULT expected = S_OK;
  status_.compare_exchange_strong(expected, hr);
}

HRESULT InputPipeline::Push(QWORD time, INSSBuffer* sample) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.size() < capacity_ || FAILED(status_.load()); });
  if (FAILED(status_.load()))
    return status_.load();
  queue_.push_back({time, ComPtr<INSSBuffer>(sample)});
  changed_.notify_all();
  return S_OK;
}

void InputPipeline::Run() {
  const AVRational timeBase = encoder_->Context()->time_base;
  const PacketSink sink = [this, timeBase](AVPacket* packet) {
    return muxer_->Submit(streamIndex_, packet, timeBase);
  };
  for (;;) {
    Item item;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !queue_.empty(); });
      item = std::move(queue_.front());
      queue_.pop_front();
      changed_.notify_all();
    }
    if (!item.sample)
      break;
    // After a failure the queue is still emptied, so that the caller never waits for room.
    if (FAILED(status_.load()))
      continue;
    BYTE* data = nullptr;
    DWORD length = 0;
    HRESULT hr = item.sample->GetBufferAndLength(&data, &length);
    if (SUCCEEDED(hr) && length > 0)
      hr = encoder_->Encode(item.time, data, length, sink);
    item.sample.Reset();
    if (FAILED(hr)) {
      Fail(hr);
      std::lock_guard lock(mutex_);
      changed_.notify_all();
    }
  }
  if (SUCCEEDED(status_.load())) {
    HRESULT hr = encoder_->Flush(sink);
    if (FAILED(hr))
      Fail(hr);
  }
  if (int64_t bitrate = encoder_->MeasuredBitrate(); bitrate > 0)
    muxer_->SetStreamBitrate(streamIndex_, bitrate);
  muxer_->FinishStream(streamIndex_);
}

HRESULT InputPipeline::Finish() {
  {
    std::lock_guard lock(mutex_);
    if (finished_)
      return status_.load();
    finished_ = true;
    // The end marker goes in whatever the queue holds: the thread empties it first.
    queue_.push_back({0, nullptr});
    changed_.notify_all();
  }
  thread_.join();
  return status_.load();
}

}  // namespace wmf
