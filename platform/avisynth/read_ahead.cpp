/*
 * Serves a clip's frames to one reader while worker threads render the next ones. Each request
 * drops the slots outside the window from n to n + threads_, refills it when the reader moves in
 * order, then takes the frame from its slot or renders it on the calling thread. `mutex_` guards
 * the slots, their states and the queue, and is let go while the clip renders. A number in
 * `queue_` must have its slot in `slots_`, since Work looks it up with at(), so the two change
 * together.
 */
#include "platform/avisynth/read_ahead.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/avisynth/error.h"
#include "platform/avisynth/usable_cores.h"

namespace avs {

ReadAhead::ReadAhead(PClip clip, int threads) : clip_(std::move(clip)), threads_(threads) {}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    queue_.clear();
  }
  queued_.notify_all();
  // Joins the workers, which needs the mutex free: each takes it again to store its frame and to
  // see `stop_`.
  workers_.clear();
}

int ReadAhead::DefaultThreads(size_t frame_bytes) {
  // Beyond two cores, one is left to the reader's thread, which copies every frame out: with a
  // renderer on each core it waits for one to be put aside.
  const int cores = UsableCores();
  int threads = std::clamp(cores > 2 ? cores - 1 : cores, 1, kMaxThreads);
  if (const char* given = std::getenv("VANTREL_FRAME_THREADS")) {
    char* end = nullptr;
    const long asked = std::strtol(given, &end, 10);
    // Text that is not wholly a number of 1 or more, such as "0" or "4x", leaves the count taken
    // from the cores.
    if (end != given && *end == '\0' && asked >= 1)
      threads = static_cast<int>(std::min<long>(asked, kMaxThreads));
  }
  // A frame of 100 MiB fits twice into 256 MiB, so it gets at most 2 threads.
  const size_t fit = kMaxAheadBytes / std::max<size_t>(frame_bytes, 1);
  return static_cast<int>(std::clamp<size_t>(fit, 1, threads));
}

PVideoFrame ReadAhead::GetFrame(int n) {
  std::unique_lock<std::mutex> lock(mutex_);
  // `next_` starts at -1, so a first request for frame 0 starts no threads; a request for frame 1
  // after it does.
  const bool in_order = n == next_;
  next_ = n + 1;
  Plan(n, in_order);
  const auto it = slots_.find(n);
  if (it == slots_.end()) {
    lock.unlock();
    return clip_->GetFrame(n);
  }
  const std::shared_ptr<Slot> slot = it->second;
  slots_.erase(it);
  // No worker has taken the frame yet, so it is rendered here rather than waited for. Its number
  // must leave the queue because its slot is already gone.
  if (slot->state == Slot::State::kQueued) {
    queue_.erase(std::find(queue_.begin(), queue_.end(), n));
    lock.unlock();
    return clip_->GetFrame(n);
  }
  rendered_.wait(lock, [&] { return slot->state == Slot::State::kDone; });
  if (slot->error)
    std::rethrow_exception(slot->error);
  return slot->frame;
}

void ReadAhead::Plan(int n, bool in_order) {
  const int64_t end = int64_t{n} + threads_;  // clips may be nearly 2^31 frames long
  const auto unwanted = [&](int k) { return k < n || k > end; };
  // A worker still rendering a dropped frame holds its own reference to the slot, so its result
  // goes nowhere but stays valid to write.
  std::erase_if(slots_, [&](const auto& entry) { return unwanted(entry.first); });
  std::erase_if(queue_, unwanted);
  if (!in_order)
    return;
  StartWorkers();
  if (workers_.empty())
    return;
  const int last = static_cast<int>(std::min<int64_t>(end, clip_->GetVideoInfo().num_frames - 1));
  for (int k = n + 1; k <= last; ++k) {
    // With 3 threads and n = 10 the window is 11 to 13. Frames that have a slot already keep it,
    // so in steady reading only 13 is queued.
    if (slots_.emplace(k, std::make_shared<Slot>()).second)
      queue_.push_back(k);
  }
  queued_.notify_all();
}

void ReadAhead::StartWorkers() {
  if (started_)
    return;
  started_ = true;
  try {
    // Room first: a worker dropped here would wait for the lock its joiner holds.
    workers_.reserve(threads_);
    for (int i = 0; i < threads_; ++i)
      workers_.push_back(std::make_unique<ScriptWorker>([this] { Work(); }));
  } catch (const std::exception&) {
    // Fewer threads, or none: the reader renders what they do not.
  }
}

void ReadAhead::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_)
      return;
    const int n = queue_.front();
    queue_.pop_front();
    const std::shared_ptr<Slot> slot = slots_.at(n);
    slot->state = Slot::State::kRendering;
    lock.unlock();
    PVideoFrame frame;
    std::exception_ptr error;
    try {
      frame = clip_->GetFrame(n);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    slot->frame = std::move(frame);
    slot->error = std::move(error);
    slot->state = Slot::State::kDone;
    rendered_.notify_all();
  }
}

}  // namespace avs
