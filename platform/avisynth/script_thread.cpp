#include "platform/avisynth/script_thread.h"

#include <cstdint>

#include "platform/avisynth/error.h"

namespace avs {

namespace {

constexpr size_t kStackBytes = size_t{512} << 20;
// Left free below the deepest frame request: one filter's own work needs far less.
constexpr uintptr_t kHeadroomBytes = uintptr_t{1} << 20;

thread_local bool on_script_thread = false;

// The lowest address of the calling thread's stack, 0 when it cannot be told.
uintptr_t StackLimit() {
  thread_local uintptr_t limit = [] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
      return uintptr_t{0};
    void* low = nullptr;
    size_t size = 0;
    const bool known = pthread_attr_getstack(&attr, &low, &size) == 0;
    pthread_attr_destroy(&attr);
    return known ? reinterpret_cast<uintptr_t>(low) : uintptr_t{0};
  }();
  return limit;
}

// Starts `main` on a thread with the large stack.
pthread_t StartThread(void* (*main)(void*), void* arg) {
  pthread_t thread{};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackBytes);
  const int status = pthread_create(&thread, &attr, main, arg);
  pthread_attr_destroy(&attr);
  if (status != 0)
    throw Error("Script error: no thread could be started to evaluate the script");
  return thread;
}

}  // namespace

// Started once every member is made: the thread locks the mutex at once.
ScriptThread::ScriptThread() {
  thread_ = StartThread(Main, this);
}

ScriptThread::~ScriptThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  pthread_join(thread_, nullptr);
}

void ScriptThread::Run(const std::function<void()>& work) {
  if (on_script_thread) {
    work();
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  work_ = &work;
  done_ = false;
  // Woken after the unlock, the script thread does not wait for the mutex again.
  lock.unlock();
  changed_.notify_all();
  lock.lock();
  changed_.wait(lock, [this] { return done_; });
  std::exception_ptr error = std::move(error_);
  error_ = nullptr;
  if (error)
    std::rethrow_exception(error);
}

void* ScriptThread::Main(void* self) {
  on_script_thread = true;
  static_cast<ScriptThread*>(self)->Serve();
  return nullptr;
}

void ScriptThread::Serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || work_ != nullptr; });
    if (work_ == nullptr)
      return;
    const std::function<void()>* work = work_;
    work_ = nullptr;
    lock.unlock();
    std::exception_ptr error;
    try {
      (*work)();
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    error_ = std::move(error);
    done_ = true;
    lock.unlock();
    changed_.notify_all();
    lock.lock();
  }
}

ScriptWorker::ScriptWorker(std::function<void()> body)
    : body_(std::move(body)), thread_(StartThread(Main, this)) {}

ScriptWorker::~ScriptWorker() {
  pthread_join(thread_, nullptr);
}

void* ScriptWorker::Main(void* self) {
  on_script_thread = true;
  static_cast<ScriptWorker*>(self)->body_();
  return nullptr;
}

void RunOnScriptThread(const std::function<void()>& work) {
  if (on_script_thread) {
    work();
    return;
  }
  ScriptThread thread;
  thread.Run(work);
}

void CheckStackHeadroom() {
  const uintptr_t limit = StackLimit();
  const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (limit != 0 && here - limit < kHeadroomBytes)
    throw Error("Script error: the filter graph is nested too deeply for the frame server's stack");
}

}  // namespace avs
