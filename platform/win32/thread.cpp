/*
 * Runs each started routine on a std::thread whose state is shared between a handle table and the
 * thread's own closure. Closing a handle drops only the table's reference, so a running thread
 * keeps its state alive. Waiting and reading the exit code look the state up first, then use its
 * own mutex. The table and the handle counter are guarded by one separate mutex.
 */
#include "platform/win32/thread.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/win32/hresult.h"
#include "platform/win32/last_error.h"

namespace {

struct ThreadState {
  // A thread whose routine has returned is joined, so that once a wait has seen it end it has
  // also finished its exit (thread-local clean-up included); a running one is let go.
  ~ThreadState() {
    // Not joinable means that a wait has already joined it or that it never started. After an
    // early CloseHandle the closure can hold the last reference, so this may run on the thread
    // itself, which cannot join itself.
    if (!thread.joinable())
      return;
    if (thread.get_id() != std::this_thread::get_id() && !running)
      thread.join();
    else
      thread.detach();
  }

  std::mutex mutex;
  std::condition_variable ended;
  bool running = true;
  DWORD exitCode = STILL_ACTIVE;
  // Lets several waiters finish at once: one joins, the next finds the thread no longer joinable.
  std::mutex joinMutex;
  std::thread thread;
};

void Join(ThreadState* state) {
  std::lock_guard lock(state->joinMutex);
  if (state->thread.joinable() && state->thread.get_id() != std::this_thread::get_id())
    state->thread.join();
}

std::mutex& TableMutex() {
  static std::mutex m;
  return m;
}
// Handles are numbers into this table, so that a stale or forged handle is refused, not followed.
std::map<uintptr_t, std::shared_ptr<ThreadState>>& Table() {
  static std::map<uintptr_t, std::shared_ptr<ThreadState>> table;
  return table;
}
uintptr_t next_handle = 4;

// The returned reference keeps the state alive even if another thread closes the handle meanwhile.
std::shared_ptr<ThreadState> Find(HANDLE handle) {
  std::lock_guard lock(TableMutex());
  auto it = Table().find(reinterpret_cast<uintptr_t>(handle));
  return it == Table().end() ? nullptr : it->second;
}

std::atomic<DWORD> next_thread_id{1};
thread_local DWORD current_thread_id = 0;

}  // namespace

HANDLE CreateThread(SECURITY_ATTRIBUTES*, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD, LPDWORD threadId) {
  if (start == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto state = std::make_shared<ThreadState>();
  // Taken before the start, so that the routine's GetCurrentThreadId matches the id given to the
  // creator.
  const DWORD id = next_thread_id++;
  try {
    state->thread = std::thread([state, start, parameter, id] {
      current_thread_id = id;
      const DWORD code = start(parameter);
      // Code and flag change under one lock, so whoever sees `running` false also sees the final
      // exit code.
      std::lock_guard lock(state->mutex);
      state->exitCode = code;
      state->running = false;
      state->ended.notify_all();
    });
  } catch (const std::system_error&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The routine may already be running, or over, before the id and the handle reach the caller.
  if (threadId)
    *threadId = id;
  std::lock_guard lock(TableMutex());
  const uintptr_t handle = next_handle;
  next_handle += 4;
  Table()[handle] = std::move(state);
  return reinterpret_cast<HANDLE>(handle);
}

BOOL CloseHandle(HANDLE handle) {
  std::lock_guard lock(TableMutex());
  if (Table().erase(reinterpret_cast<uintptr_t>(handle)) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto state = Find(handle);
  if (!state) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  {
    std::unique_lock lock(state->mutex);
    auto ended = [&] { return !state->running; };
    if (milliseconds == INFINITE)
      state->ended.wait(lock, ended);
    else if (!state->ended.wait_for(lock, std::chrono::milliseconds(milliseconds), ended))
      return WAIT_TIMEOUT;
  }
  Join(state.get());
  return WAIT_OBJECT_0;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
  auto state = Find(handle);
  if (!state || exitCode == nullptr) {
    SetLastError(state ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(state->mutex);
  *exitCode = state->exitCode;
  return TRUE;
}

// Threads not started by CreateThread draw an id from the same counter when they first ask; 0
// marks none yet.
DWORD GetCurrentThreadId() {
  if (current_thread_id == 0)
    current_thread_id = next_thread_id++;
  return current_thread_id;
}
