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

// Rows' counts of analysed macroblocks, each on a cache line of its own: every thread polls the
// row above while another thread moves it.
struct alignas(64) RowProgress {
  std::atomic<int> done{0};
};

// A wait for the row above is most often shorter than the analysis of one macroblock, and a
// sleeping thread takes far longer than that to wake: spin on the count for a while first, then
// sleep until it moves.
void WaitFor(const std::atomic<int>& count, int needed) {
  constexpr int kSpins = 2000;
  for (int spin = 0; spin < kSpins; ++spin) {
    if (count.load(std::memory_order_acquire) >= needed)
      return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
  }
  for (int seen = count.load(std::memory_order_acquire); seen < needed;
       seen = count.load(std::memory_order_acquire)) {
    count.wait(seen, std::memory_order_acquire);
  }
}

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
  // Rows are taken in order by whichever thread is free.
  std::vector<RowProgress> rows(static_cast<size_t>(mbHeight));
  std::atomic<int> nextRow{0};
  FinishQueue queue(finish);
  const std::function<void()> work = [&] {
    for (int y = nextRow.fetch_add(1); y < mbHeight; y = nextRow.fetch_add(1)) {
      for (int x = 0; x < mbWidth; ++x) {
        const int needed = std::min(x + lag, mbWidth);
        if (y > 0)
          WaitFor(rows[y - 1].done, needed);
        analyze(x, y);
        rows[y].done.store(x + 1, std::memory_order_release);
        rows[y].done.notify_all();
      }
      // A row ends after every row above it: rows up to y are analysed, and so the rows before
      // y may be finished (all of them after the last row).
      if (finish)
        queue.Allow(y == mbHeight - 1 ? mbHeight : y);
    }
  };
  WorkerPool::Shared().Run(threads - 1, work);
  if (finish)
    queue.Drain();
}

}  // namespace vantrel::vc1
