#include "codecs/vc1/worker_pool.h"

#include <condition_variable>
#include <thread>
#include <utility>

namespace vantrel::vc1 {

namespace {

// The runs of one Run call still going. The last one signals under the lock, so that the
// waiter, which owns the countdown, cannot return and free it while that run still uses it.
class Countdown {
 public:
  explicit Countdown(int count) : left_(count) {}
  void Done() {
    const std::lock_guard<std::mutex> hold(lock_);
    if (--left_ == 0)
      zero_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    zero_.wait(hold, [this] { return left_ == 0; });
  }

 private:
  std::mutex lock_;
  std::condition_variable zero_;
  int left_;
};

}  // namespace

// One thread that sleeps until it is handed a task, runs it, and goes back to the idle list.
class WorkerPool::Worker {
 public:
  explicit Worker(WorkerPool& pool) : pool_(pool), thread_([this] { Loop(); }) {}
  ~Worker() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      quit_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  void Start(const std::function<void()>* task, Countdown* countdown) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      task_ = task;
      countdown_ = countdown;
    }
    wake_.notify_one();
  }

 private:
  void Loop() {
    for (;;) {
      const std::function<void()>* task;
      Countdown* countdown;
      {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [this] { return quit_ || task_ != nullptr; });
        if (quit_)
          return;
        task = std::exchange(task_, nullptr);
        countdown = countdown_;
      }
      (*task)();
      // Idle again before the caller may return, so that its next Run finds this thread.
      {
        const std::lock_guard<std::mutex> hold(pool_.lock_);
        pool_.idle_.push_back(this);
      }
      countdown->Done();
    }
  }

  WorkerPool& pool_;
  std::mutex lock_;
  std::condition_variable wake_;
  const std::function<void()>* task_ = nullptr;
  Countdown* countdown_ = nullptr;
  bool quit_ = false;
  std::thread thread_;  // last: it starts once the members it reads are made
};

WorkerPool& WorkerPool::Shared() {
  static WorkerPool pool;
  return pool;
}

WorkerPool::~WorkerPool() = default;

void WorkerPool::Run(int helpers, const std::function<void()>& task) {
  if (helpers <= 0) {
    task();
    return;
  }
  std::vector<Worker*> chosen;
  chosen.reserve(static_cast<size_t>(helpers));
  {
    const std::lock_guard<std::mutex> hold(lock_);
    while (static_cast<int>(chosen.size()) < helpers && !idle_.empty()) {
      chosen.push_back(idle_.back());
      idle_.pop_back();
    }
    while (static_cast<int>(chosen.size()) < helpers) {
      workers_.push_back(std::make_unique<Worker>(*this));
      chosen.push_back(workers_.back().get());
    }
  }
  Countdown countdown(helpers);
  for (Worker* worker : chosen)
    worker->Start(&task, &countdown);
  task();
  countdown.Wait();
}

}  // namespace vantrel::vc1
