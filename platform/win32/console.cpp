/*
 * Turns SIGINT, SIGHUP and SIGTERM into console control events. The first handler added blocks the
 * three signals and starts a detached thread that waits for them with sigwait. Each signal it
 * receives becomes an event, offered to the handlers from newest to oldest until one accepts it;
 * otherwise the process ends by that same signal. A mutex guards the handler list, which callers
 * change while the waiting thread reads it.
 */
#include "platform/win32/console.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace {

int SignalOf(DWORD ctrlType) {
  switch (ctrlType) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return SIGINT;
    case CTRL_CLOSE_EVENT:
      return SIGHUP;
    default:
      return SIGTERM;
  }
}

DWORD EventOf(int signal) {
  switch (signal) {
    case SIGINT:
      return CTRL_C_EVENT;
    case SIGHUP:
      return CTRL_CLOSE_EVENT;
    default:
      return CTRL_SHUTDOWN_EVENT;
  }
}

sigset_t ConsoleSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGTERM);
  return set;
}

class ConsoleEvents {
 public:
  void Add(PHANDLER_ROUTINE handler) {
    std::lock_guard lock(mutex_);
    StartOnce();
    handlers_.push_back(handler);
  }
  void Remove(PHANDLER_ROUTINE handler) {
    std::lock_guard lock(mutex_);
    // Searching from the back removes the newest entry when a handler was added twice. The base()
    // of the next reverse iterator points at the element found.
    const auto it = std::find(handlers_.rbegin(), handlers_.rend(), handler);
    if (it != handlers_.rend())
      handlers_.erase(std::next(it).base());
  }

 private:
  void StartOnce() {
    if (started_)
      return;
    started_ = true;
    const sigset_t set = ConsoleSignals();
    // sigwait needs the signals blocked, and a new thread inherits its creator's mask, so this
    // comes before the thread is made.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([this] { Watch(); }).detach();
  }

  [[noreturn]] void Watch() {
    const sigset_t set = ConsoleSignals();
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0)
        continue;
      if (!Deliver(EventOf(signal)))
        EndBySignal(signal);
    }
  }

  bool Deliver(DWORD event) {
    std::vector<PHANDLER_ROUTINE> handlers;
    {
      std::lock_guard lock(mutex_);
      // Handlers run from a copy with the lock released, so one may itself add or remove handlers
      // without deadlock.
      handlers = handlers_;
    }
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
      if ((*it)(event))
        return true;
    }
    return false;
  }

  [[noreturn]] static void EndBySignal(int signal) {
    ::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    // While blocked, a raised signal would merely stay pending; the default action needs it
    // unblocked first.
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
  }

  std::mutex mutex_;
  std::vector<PHANDLER_ROUTINE> handlers_;
  bool started_ = false;
};

ConsoleEvents& TheConsoleEvents() {
  // Never destroyed: its thread lives as long as the process.
  static ConsoleEvents* const events = new ConsoleEvents;
  return *events;
}

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
  if (handler == nullptr)
    return FALSE;
  if (add)
    TheConsoleEvents().Add(handler);
  else
    TheConsoleEvents().Remove(handler);
  return TRUE;
}

int ExitStatusOfCtrlEvent(DWORD ctrlType) {
  // For CTRL_CLOSE_EVENT this is 128 + 1 = 129, SIGHUP being 1.
  return 128 + SignalOf(ctrlType);
}
