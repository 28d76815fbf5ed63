/*
 * Routes messages to window procedures on the thread that owns each window. A table under a mutex
 * maps handles to a procedure and its dispatcher. A send from the owner thread calls the procedure
 * directly; from another thread it posts a closure to the dispatcher and blocks on a future until
 * that closure has run or been destroyed. The message queue here is one such dispatcher, and its
 * owner must pump it for senders to get on.
 */
#include "platform/win32/window.h"

#include <future>
#include <map>

#include "platform/win32/hresult.h"
#include "platform/win32/last_error.h"

namespace {

struct Window {
  WindowProcedure* procedure;
  std::shared_ptr<ThreadDispatcher> owner;
};

std::mutex& TableMutex() {
  static std::mutex m;
  return m;
}
std::map<uintptr_t, Window>& Table() {
  static std::map<uintptr_t, Window> table;
  return table;
}
uintptr_t next_handle = 0x10000;

// Copies the entry, so that the dispatcher stays alive after the lock is released. The procedure
// is a bare pointer and must outlive its handle.
bool Find(HWND hwnd, Window* out) {
  std::lock_guard lock(TableMutex());
  auto it = Table().find(reinterpret_cast<uintptr_t>(hwnd));
  if (it == Table().end())
    return false;
  *out = it->second;
  return true;
}

// The result of one cross-thread call; a call dropped unrun answers 0.
class PendingCall {
 public:
  ~PendingCall() {
    if (!answered_)
      result_.set_value(0);
  }
  void Answer(LRESULT value) {
    answered_ = true;
    result_.set_value(value);
  }
  std::future<LRESULT> Result() { return result_.get_future(); }

 private:
  std::promise<LRESULT> result_;
  bool answered_ = false;
};

// Runs the procedure if the window still exists (looked up again on the owner thread).
LRESULT Deliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window window;
  if (!Find(hwnd, &window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Called without the table lock, so the procedure may itself send messages or create and destroy
  // windows.
  return window.procedure->HandleMessage(message, wParam, lParam);
}

}  // namespace

MessageQueue::MessageQueue() : owner_(std::this_thread::get_id()) {}

MessageQueue::~MessageQueue() {
  Close();
}

bool MessageQueue::IsOwnerThread() const {
  return std::this_thread::get_id() == owner_;
}

bool MessageQueue::Post(std::function<void()> work) {
  {
    // The check and the push share one lock, so nothing can slip in after Close has emptied the
    // queue.
    std::lock_guard lock(mutex_);
    if (closed_)
      return false;
    work_.push_back(std::move(work));
  }
  ready_.notify_one();
  return true;
}

bool MessageQueue::RunOne(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds wait) {
  if (!ready_.wait_for(lock, wait, [this] { return !work_.empty(); }))
    return false;
  auto work = std::move(work_.front());
  work_.pop_front();
  // Work runs unlocked because it may post to this same queue; the caller gets the lock back held.
  lock.unlock();
  work();
  lock.lock();
  return true;
}

int MessageQueue::Pump(std::chrono::milliseconds idle) {
  std::unique_lock lock(mutex_);
  int count = 0;
  while (RunOne(lock, idle))
    ++count;
  return count;
}

bool MessageQueue::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  while (true) {
    lock.unlock();
    if (done())
      return true;
    lock.lock();
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline)
      return false;
    // `done` can turn true through something that never signals this queue, so each wait is cut to
    // 10 ms: with 500 ms left it waits 10, with 4 left it waits 4.
    RunOne(lock, std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                          std::chrono::milliseconds(10)));
  }
}

void MessageQueue::Close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(work_);
  }
  // `dropped` goes out of scope here, outside the lock: its pending calls answer 0.
}

HWND CreateWindowHandle(WindowProcedure* procedure, std::shared_ptr<ThreadDispatcher> owner) {
  if (procedure == nullptr || owner == nullptr)
    return nullptr;
  std::lock_guard lock(TableMutex());
  const uintptr_t id = next_handle++;
  Table()[id] = Window{procedure, std::move(owner)};
  return reinterpret_cast<HWND>(id);
}

void DestroyWindowHandle(HWND hwnd) {
  std::lock_guard lock(TableMutex());
  Table().erase(reinterpret_cast<uintptr_t>(hwnd));
}

bool IsWindow(HWND hwnd) {
  Window window;
  return Find(hwnd, &window);
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window window;
  if (hwnd == nullptr || !Find(hwnd, &window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Posting to its own queue and then waiting would block the very thread that has to run the
  // work.
  if (window.owner->IsOwnerThread())
    return Deliver(hwnd, message, wParam, lParam);
  // Shared because std::function needs a copyable closure and a promise can only be moved.
  auto call = std::make_shared<PendingCall>();
  auto result = call->Result();
  const bool posted = window.owner->Post([call, hwnd, message, wParam, lParam] {
    call->Answer(Deliver(hwnd, message, wParam, lParam));
  });
  // Leaves the closure as the only holder. If the queue drops it unrun, the destructor then
  // answers 0; with this reference still held, result.get() would wait forever.
  call.reset();
  if (!posted)
    return 0;
  return result.get();
}
