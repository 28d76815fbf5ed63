// Scripts nest calls thousands deep, and the filter graphs they build nest as deep, more than the
// stack of an ordinary thread holds. Scripts are evaluated, served and freed on a thread of the
// frame server's own with a large stack.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>

namespace avs {

// A thread with a large stack that runs one piece of work at a time for the thread that owns it.
class ScriptThread {
 public:
  // Throws Error when no thread can be started.
  ScriptThread();
  ~ScriptThread();
  ScriptThread(const ScriptThread&) = delete;
  ScriptThread& operator=(const ScriptThread&) = delete;

  // Runs `work` on the thread and waits for it; on a script thread already, runs it right there.
  // What `work` throws is thrown to the caller.
  void Run(const std::function<void()>& work);

 private:
  static void* Main(void* self);
  void Serve();

  pthread_t thread_{};
  std::mutex mutex_;
  std::condition_variable changed_;
  const std::function<void()>* work_ = nullptr;
  std::exception_ptr error_;
  bool done_ = false;
  bool stop_ = false;
};

// A thread with a script thread's stack that runs `body` once; the destructor waits for it to end.
class ScriptWorker {
 public:
  // Throws Error when no thread can be started.
  explicit ScriptWorker(std::function<void()> body);
  ~ScriptWorker();
  ScriptWorker(const ScriptWorker&) = delete;
  ScriptWorker& operator=(const ScriptWorker&) = delete;

 private:
  static void* Main(void* self);

  std::function<void()> body_;
  pthread_t thread_{};
};

// Runs `work` on a script thread of its own and waits for it (right there on a script thread).
void RunOnScriptThread(const std::function<void()>& work);

// Throws Error when the calling thread's stack is nearly used up, so that a filter graph deeper
// than the stack holds ends in an error rather than a crash.
void CheckStackHeadroom();

}  // namespace avs
