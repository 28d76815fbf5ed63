// Threads kept between pictures: a wavefront over a picture's macroblock rows lasts about a
// millisecond, against tens of microseconds to start a thread and warm it up.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vantrel::vc1 {

class WorkerPool {
 public:
  // The pool of the process; encoders on several threads share it safely.
  static WorkerPool& Shared();

  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  // Runs `task` on `helpers` threads of the pool and on the calling thread at once, and
  // returns when every run has returned. The pool grows when its threads are all busy.
  void Run(int helpers, const std::function<void()>& task);

 private:
  class Worker;

  std::mutex lock_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Worker*> idle_;
};

}  // namespace vantrel::vc1
