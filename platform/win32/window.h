// Window handles and SendMessage. A window is a message procedure owned by one thread; SendMessage
// from any thread runs the procedure on the owner's thread and waits for its result, as Win32 does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/win32/types.h"

constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_USER = 0x0400;
constexpr UINT PBM_SETRANGE = WM_USER + 1;
constexpr UINT PBM_SETPOS = WM_USER + 2;
constexpr UINT PBM_GETPOS = WM_USER + 8;

constexpr DWORD MakeLong(WORD low, WORD high) {
  return static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16);
}

class WindowProcedure {
 public:
  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

 protected:
  ~WindowProcedure() = default;
};

// Runs work on the thread that owns a set of windows: the dialog layer's event loop, or a
// MessageQueue that a plain thread pumps. Work that is dropped unrun answers its sender with 0.
class ThreadDispatcher {
 public:
  virtual ~ThreadDispatcher() = default;
  virtual bool IsOwnerThread() const = 0;
  // Queues work for the owner thread; false when the owner no longer takes work.
  virtual bool Post(std::function<void()> work) = 0;
};

// A queue pumped by the thread that constructed it.
class MessageQueue : public ThreadDispatcher {
 public:
  MessageQueue();
  ~MessageQueue() override;
  bool IsOwnerThread() const override;
  bool Post(std::function<void()> work) override;
  // Runs queued work until the queue has been empty for `idle` (owner thread only); the number run.
  int Pump(std::chrono::milliseconds idle);
  // Runs work as it comes until `done` holds or `timeout` has passed; whether `done` held.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Takes no more work; what is queued is dropped.
  void Close();

 private:
  bool RunOne(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds wait);

  const std::thread::id owner_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> work_;
  bool closed_ = false;
};

struct HWND__;
using HWND = HWND__*;

// Makes a handle for a procedure owned by `owner`'s thread. Destroy it on that thread; from then on
// messages sent to it answer 0 (with ERROR_INVALID_WINDOW_HANDLE) and the procedure is never
// called.
HWND CreateWindowHandle(WindowProcedure* procedure, std::shared_ptr<ThreadDispatcher> owner);
void DestroyWindowHandle(HWND hwnd);
bool IsWindow(HWND hwnd);

// A null or destroyed handle is ignored (0).
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
#define SendMessageA SendMessage
