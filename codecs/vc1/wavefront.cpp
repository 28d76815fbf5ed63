#include "codecs/vc1/wavefront.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "codecs/vc1/worker_pool.h"

namespace vantrel::vc1 {

namespace {

// The rows whose finishing step may run, run in order by whichever thread gets the lock; a
// thread that finds it taken leaves the rows to the holder, or to the last Drain.
class FinishQueue {
 public:
  explicit FinishQueue(const std::function<void(int)>& finish) : finish_(finish) {}

  // Rows before `count` may be finished.
  void Allow(int count) {
    int seen = allowed_.load();
    while (seen < count && !allowed_.compare_exchange_weak(seen, count)) {
    }
    while (next_.load() < allowed_.load() && lock_.try_lock()) {
      RunAllowed();
      lock_.unlock();
    }
  }
  // After the analysis: whatever is left, on the calling thread.
  void Drain() {
    const std::lock_guard<std::mutex> hold(lock_);
    RunAllowed();
  }

 private:
  void RunAllowed() {
    for (int y = next_.load(); y < allowed_.load(); y = next_.load()) {
      finish_(y);
      next_.store(y + 1);
    }
  }

  const std::function<void(int)>& finish_;
  std::mutex lock_;
  std::atomic<int> allowed_{0};
  std::atomic<int> next_{0};
};

// Rows' counts of analysed macroblocks, and whether a thread is analysing the row, each on a
// cache line of its own: threads poll rows while others move them.
struct alignas(64) RowProgress {
  std::atomic<int> done{0};
  std::atomic<bool> taken{false};
};

// Rows are analysed by whichever thread finds one whose next macroblock is ready, as far as
// the row above allows; a row that has to wait is left to be taken again, and its thread looks
// for another. So a thread waits only when no row of the picture can move, not whenever the row
// it holds does: the costs of macroblocks vary many times over.
class RowScheduler {
 public:
  RowScheduler(int mbWidth, int mbHeight, int lag, const std::function<void(int, int)>& analyze)
      : width_(mbWidth), height_(mbHeight), lag_(lag), analyze_(analyze), rows_(mbHeight) {}

  // Analyses rows until every row is; `rowDone(y)` after the last macroblock of row y, which
  // rows reach in order.
  template <typename RowDone>
  void Work(RowDone rowDone) {
    for (int idle = 0;;) {
      const int first = firstOpen_.load(std::memory_order_acquire);
      if (first >= height_)
        return;
      if (TakeAndRun(first, rowDone)) {
        idle = 0;
      } else if (++idle < kSpins) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::this_thread::yield();
#endif
      } else {
        // A wait longer than the analysis of many macroblocks: sleep until a row ends.
        firstOpen_.wait(first, std::memory_order_acquire);
        idle = 0;
      }
    }
  }

 private:
  static constexpr int kSpins = 2000;

  bool Ready(int y, int x) const {
    return y == 0 ||
           rows_[y - 1].done.load(std::memory_order_acquire) >= std::min(x + lag_, width_);
  }

  // Analyses the first row from `first` that is free and can move, as far as it can; false
  // when there is none.
  template <typename RowDone>
  bool TakeAndRun(int first, RowDone rowDone) {
    // Below the first row that has not started, no row can move.
    for (int y = first; y < height_; ++y) {
      RowProgress& row = rows_[y];
      int x = row.done.load(std::memory_order_acquire);
      if (x < width_ && Ready(y, x) && !row.taken.exchange(true, std::memory_order_acq_rel)) {
        // The count may have moved before the row was taken.
        for (x = row.done.load(std::memory_order_relaxed); x < width_ && Ready(y, x); ++x) {
          analyze_(x, y);
          row.done.store(x + 1, std::memory_order_release);
        }
        row.taken.store(false, std::memory_order_release);
        if (x == width_) {
          // Rows end in order, but the threads that end two of them may store out of order.
          int seen = firstOpen_.load(std::memory_order_relaxed);
          while (seen < y + 1 &&
                 !firstOpen_.compare_exchange_weak(seen, y + 1, std::memory_order_acq_rel)) {
          }
          firstOpen_.notify_all();
          rowDone(y);
        }
        return true;
      }
      if (x == 0)
        return false;
    }
    return false;
  }

  const int width_;
  const int height_;
  const int lag_;
  const std::function<void(int, int)>& analyze_;
  std::vector<RowProgress> rows_;
  std::atomic<int> firstOpen_{0};  // rows before it are analysed
};

void RunOnOneThread(int mbWidth, int mbHeight, const std::function<void(int mbX, int mbY)>& analyze,
                    const std::function<void(int mbY)>& finish) {
  for (int y = 0; y < mbHeight; ++y) {
    for (int x = 0; x < mbWidth; ++x)
      analyze(x, y);
    if (finish && y > 0)
      finish(y - 1);
  }
  if (finish)
    finish(mbHeight - 1);
}

}  // namespace

void RunWavefront(int mbWidth, int mbHeight, int threads, int lag,
                  const std::function<void(int mbX, int mbY)>& analyze) {
  RunWavefront(mbWidth, mbHeight, threads, lag, nullptr, analyze);
}

void RunWavefront(int mbWidth, int mbHeight, int threads, int lag,
                  const std::function<void(int mbY)>& finish,
                  const std::function<void(int mbX, int mbY)>& analyze) {
  threads = std::clamp(threads, 1, mbHeight);
  if (threads == 1) {
    RunOnOneThread(mbWidth, mbHeight, analyze, finish);
    return;
  }
  RowScheduler scheduler(mbWidth, mbHeight, lag, analyze);
  FinishQueue queue(finish);
  const std::function<void()> work = [&] {
    scheduler.Work([&](int y) {
      // A row ends after every row above it: rows up to y are analysed, and so the rows before
      // y may be finished (all of them after the last row).
      if (finish)
        queue.Allow(y == mbHeight - 1 ? mbHeight : y);
    });
  };
  WorkerPool::Shared().Run(threads - 1, work);
  if (finish)
    queue.Drain();
}

}  // namespace vantrel::vc1
