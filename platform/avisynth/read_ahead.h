// Frames rendered ahead of a reader on a pool of threads. While the reader asks for frames in
// order, the frames after the one it asks for are rendered on the pool, in order, so that the
// filters of one frame run beside those of the next ones. Any other request is served as asked,
// and frames rendered for a reader that went elsewhere are dropped. What the reader gets for a
// frame is what the clip gives for it on one thread: the frame, or the error rendering it raised.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/avisynth/clip.h"
#include "platform/avisynth/script_thread.h"

namespace avs {

class ReadAhead {
 public:
  // `threads` frames are rendered at once, ahead of the reader.
  ReadAhead(PClip clip, int threads);
  // Waits for the frames being rendered.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // As the clip's GetFrame(n), and what it throws.
  PVideoFrame GetFrame(int n);

  // The threads to serve a script of frames of `frame_bytes` with: VANTREL_FRAME_THREADS when
  // set (1 serves on the reader's thread alone), else the cores the process may use (less the
  // reader's own beyond two), at most kMaxThreads; and no more frames than kMaxAheadBytes hold,
  // so that huge frames are served one at a time.
  static int DefaultThreads(size_t frame_bytes);
  static constexpr int kMaxThreads = 8;
  static constexpr size_t kMaxAheadBytes = size_t{256} << 20;

 private:
  struct Slot {
    enum class State { kQueued, kRendering, kDone } state = State::kQueued;
    PVideoFrame frame;
    std::exception_ptr error;
  };

  void Work();
  // Starts the threads the first time the reader reads in order; serves without them when none
  // can be started.
  void StartWorkers();
  // Drops the frames that the reader, now at n, will not ask for, and queues those it will.
  void Plan(int n, bool in_order);

  PClip clip_;
  int threads_;
  bool started_ = false;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable rendered_;
  std::map<int, std::shared_ptr<Slot>> slots_;  // by frame number
  std::deque<int> queue_;                       // frames waiting for a thread, in order
  int next_ = -1;                               // the frame a reader in order asks for next
  bool stop_ = false;
  std::vector<std::unique_ptr<ScriptWorker>> workers_;
};

}  // namespace avs
