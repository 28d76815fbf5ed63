#include "platform/avisynth/script_thread.h"

#include <pthread.h>

#include <exception>

#include "platform/avisynth/error.h"

namespace avs {

namespace {

constexpr size_t kStackBytes = size_t{512} << 20;

thread_local bool on_script_thread = false;

struct Job {
  const std::function<void()>* work;
  std::exception_ptr error;
};

void* RunJob(void* arg) {
  auto* job = static_cast<Job*>(arg);
  on_script_thread = true;
  try {
    (*job->work)();
  } catch (...) {
    job->error = std::current_exception();
  }
  return nullptr;
}

}  // namespace

void RunOnScriptThread(const std::function<void()>& work) {
  if (on_script_thread) {
    work();
    return;
  }
  Job job{&work, nullptr};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackBytes);
  pthread_t thread;
  const int status = pthread_create(&thread, &attr, RunJob, &job);
  pthread_attr_destroy(&attr);
  if (status != 0)
    throw Error("Script error: no thread could be started to evaluate the script");
  pthread_join(thread, nullptr);
  if (job.error)
    std::rethrow_exception(job.error);
}

}  // namespace avs
