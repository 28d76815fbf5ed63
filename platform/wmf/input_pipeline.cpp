/*
 * Carries samples from the caller through the encoder to the muxer on background threads. Push
 * feeds samples_; a video encoder then has one thread turning samples into frames and a second
 * encoding them from frames_, while other encoders do it all on one thread. An empty item travels
 * down the queues as the end marker and leads to EndStream. The first failure is kept in status_,
 * after which the loops go on taking items but discard them until the marker arrives.
 */
#include "platform/wmf/input_pipeline.h"

#include "platform/wmf/status.h"

namespace wmf {
namespace {

// Converted frames waiting for the encoder: enough to keep both threads busy.
constexpr size_t kFrameQueue = 2;

}  // namespace

InputPipeline::InputPipeline(std::unique_ptr<StreamEncoder> encoder, AsfMuxer* muxer,
                             int streamIndex, size_t capacity)
    : encoder_(std::move(encoder)),
      video_(dynamic_cast<VideoEncoder*>(encoder_.get())),
      muxer_(muxer),
      streamIndex_(streamIndex),
      samples_(capacity),
      frames_(kFrameQueue) {
  // The threads start in the constructor's body, when the queues and pointers they use are already
  // set up.
  if (video_ != nullptr) {
    converter_ = std::thread([this] { RunConversion(); });
    encoderThread_ = std::thread([this] { RunEncoding(); });
  } else {
    encoderThread_ = std::thread([this] { RunWhole(); });
  }
}

InputPipeline::~InputPipeline() {
  Finish();
}

void InputPipeline::Fail(HRESULT hr) {
  HRESULT expected = S_OK;
  // The exchange succeeds only while the status is still S_OK, so a later failure cannot replace
  // the first.
  status_.compare_exchange_strong(expected, hr);
  // A caller waiting for room is told at once.
  samples_.Wake();
  frames_.Wake();
}

PacketSink InputPipeline::Sink() {
  if (muxer_ == nullptr)
    return [](AVPacket*) { return S_OK; };
  const AVRational timeBase = encoder_->Context()->time_base;
  return
      [this, timeBase](AVPacket* packet) { return muxer_->Submit(streamIndex_, packet, timeBase); };
}

HRESULT InputPipeline::Push(QWORD time, INSSBuffer* sample) {
  if (Closed())
    return NS_E_INVALID_REQUEST;
  if (Failed())
    return status_.load();
  // After a failure the stop condition lets Put go ahead even when the queue is full, so the
  // caller is not left blocked.
  samples_.Put({time, ComPtr<INSSBuffer>(sample)}, [this] { return Failed(); });
  return Failed() ? status_.load() : S_OK;
}

void InputPipeline::RunWhole() {
  const PacketSink sink = Sink();
  for (Sample item = samples_.Take(); item.buffer; item = samples_.Take()) {
    // After a failure the queue is still emptied, so that the caller never waits for room.
    if (Failed())
      continue;
    BYTE* data = nullptr;
    DWORD length = 0;
    HRESULT hr = item.buffer->GetBufferAndLength(&data, &length);
    if (SUCCEEDED(hr) && length > 0)
      hr = encoder_->Encode(item.time, data, length, sink);
    if (FAILED(hr))
      Fail(hr);
  }
  EndStream(sink);
}

void InputPipeline::RunConversion() {
  for (Sample item = samples_.Take(); item.buffer; item = samples_.Take()) {
    if (Failed())
      continue;
    BYTE* data = nullptr;
    DWORD length = 0;
    FramePtr frame;
    HRESULT hr = item.buffer->GetBufferAndLength(&data, &length);
    if (SUCCEEDED(hr) && length > 0)
      hr = video_->Prepare(item.time, data, length, &frame, item.buffer.Get());
    // Drops this thread's reference before Put may wait for room, so a full frame queue does not
    // prolong its hold on the caller's buffer.
    item.buffer.Reset();
    if (FAILED(hr))
      Fail(hr);
    else if (frame)
      frames_.Put(std::move(frame), [this] { return Failed(); });
  }
  // Sent after a failure too: without it RunEncoding would wait forever and Finish could not join.
  frames_.PutEnd(nullptr);
}

void InputPipeline::RunEncoding() {
  const PacketSink sink = Sink();
  for (FramePtr frame = frames_.Take(); frame; frame = frames_.Take()) {
    if (Failed())
      continue;
    HRESULT hr = video_->EncodeFrame(frame.get(), sink);
    if (FAILED(hr))
      Fail(hr);
  }
  EndStream(sink);
}

// Runs on the encoding thread after its last item. A failure skips the flush, but the muxer is
// still told that the stream is finished.
void InputPipeline::EndStream(const PacketSink& sink) {
  if (!Failed()) {
    HRESULT hr = encoder_->Flush(sink);
    if (FAILED(hr))
      Fail(hr);
  }
  if (muxer_ == nullptr)
    return;
  if (int64_t bitrate = encoder_->MeasuredBitrate(); bitrate > 0)
    muxer_->SetStreamBitrate(streamIndex_, bitrate);
  muxer_->FinishStream(streamIndex_);
}

void InputPipeline::Close() {
  std::lock_guard lock(closeMutex_);
  if (closed_)
    return;
  closed_ = true;
  // PutEnd ignores the capacity, so Close does not wait for room; closed_ ensures a single marker.
  samples_.PutEnd({});
}

bool InputPipeline::Closed() {
  std::lock_guard lock(closeMutex_);
  return closed_;
}

HRESULT InputPipeline::Finish() {
  Close();
  // joined_ has no lock, so calls to Finish must not overlap. Repeated calls, such as the
  // destructor's after an explicit Finish, skip the joins and return the same status.
  if (!joined_) {
    if (converter_.joinable())
      converter_.join();
    encoderThread_.join();
    joined_ = true;
  }
  return status_.load();
}

}  // namespace wmf
