/*
 * Starts and stops the Qt side of the program and lets other threads run work in its event loop.
 * StartGui fixes the owner thread, and StopGui does nothing when called from another. Between the
 * two calls, GuiDispatcher hands out a shared dispatcher, which RunOnGuiThread uses to post work
 * and wait for it. The mutex guards the pointer to the running state, while the callback count
 * belongs to the GUI thread alone.
 */
#include "platform/mfc/qt/gui_thread.h"

#include <QApplication>
#include <QFont>
#include <QObject>
#include <QThread>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mfc/qt/native_window.h"

namespace mfcqt {

void ReleaseIcons();

namespace {

// Posts work to a receiver object of the GUI thread; once closed it takes none, and work still
// queued is dropped with the receiver (its senders are answered 0).
class QtDispatcher : public ThreadDispatcher {
 public:
  explicit QtDispatcher(QObject* receiver)
      : receiver_(receiver), owner_(std::this_thread::get_id()) {}
  bool IsOwnerThread() const override { return std::this_thread::get_id() == owner_; }
  bool Post(std::function<void()> work) override {
    // Held across the check and the post, so that Close cannot clear the receiver, and StopGui
    // delete it, between the two.
    std::lock_guard lock(mutex_);
    if (receiver_ == nullptr)
      return false;
    QMetaObject::invokeMethod(receiver_, std::move(work), Qt::QueuedConnection);
    return true;
  }
  void Close() {
    std::lock_guard lock(mutex_);
    receiver_ = nullptr;
  }

 private:
  std::mutex mutex_;
  QObject* receiver_;
  const std::thread::id owner_;
};

// Members are destroyed in reverse order: QApplication keeps references to argc and the argv
// array, so these and the strings behind them are declared before it and outlive it.
struct Gui {
  std::vector<std::string> arguments;
  std::vector<char*> argv;
  int argc = 0;
  std::unique_ptr<QApplication> application;
  std::unique_ptr<QObject> receiver;
  std::shared_ptr<QtDispatcher> dispatcher;
};

std::mutex gui_mutex;
Gui* gui = nullptr;
// A count and not a flag, since handlers nest: one that runs a modal dialog is still under way
// while the dialog's own handlers come and go.
int callback_depth = 0;

// The Windows dialog faces, matched to installed fonts of the same widths first.
void SubstituteWindowsFaces() {
  const QStringList sans = {"Liberation Sans", "Arimo", "Arial", "DejaVu Sans"};
  for (const char* face : {"MS Sans Serif", "Microsoft Sans Serif", "MS Shell Dlg",
                           "MS Shell Dlg 2", "Tahoma", "Arial"})
    QFont::insertSubstitutions(face, sans);
}

}  // namespace

bool StartGui(int argc, char** argv) {
  std::lock_guard lock(gui_mutex);
  if (gui != nullptr)
    return true;
  auto state = std::make_unique<Gui>();
  if (QApplication::instance() == nullptr) {
    for (int i = 0; i < argc; ++i)
      state->arguments.emplace_back(argv[i]);
    if (state->arguments.empty())
      state->arguments.emplace_back("vantrel");
    // The pointers are taken only once all strings are in place; a growing vector would move them
    // and leave earlier pointers dangling.
    for (auto& argument : state->arguments)
      state->argv.push_back(argument.data());
    state->argv.push_back(nullptr);
    state->argc = static_cast<int>(state->arguments.size());
    state->application = std::make_unique<QApplication>(state->argc, state->argv.data());
  } else if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
    return false;
  }
  SubstituteWindowsFaces();
  state->receiver = std::make_unique<QObject>();
  state->dispatcher = std::make_shared<QtDispatcher>(state->receiver.get());
  gui = state.release();
  return true;
}

void StopGui() {
  Gui* state;
  {
    // Held only to read the pointer: the mutex is not recursive, and a handler that runs during
    // the teardown may call GuiDispatcher.
    std::lock_guard lock(gui_mutex);
    state = gui;
  }
  if (state == nullptr || !state->dispatcher->IsOwnerThread())
    return;
  DestroyAllWindows();
  ReleaseIcons();
  // Closed before the receiver goes, so that no other thread posts to a deleted object.
  state->dispatcher->Close();
  state->receiver.reset();
  // Carries out the deletions that DeleteWidget left to deleteLater, while the QApplication still
  // exists.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  {
    std::lock_guard lock(gui_mutex);
    gui = nullptr;
  }
  delete state;
}

std::shared_ptr<ThreadDispatcher> GuiDispatcher() {
  std::lock_guard lock(gui_mutex);
  return gui ? gui->dispatcher : nullptr;
}

bool IsGuiThread() {
  auto dispatcher = GuiDispatcher();
  return dispatcher && dispatcher->IsOwnerThread();
}

bool RunOnGuiThread(const std::function<void()>& work) {
  auto dispatcher = GuiDispatcher();
  if (!dispatcher)
    return false;
  // Waiting here for posted work would block the very loop that has to run it.
  if (dispatcher->IsOwnerThread()) {
    work();
    return true;
  }
  // The promise is answered when the work has run, or broken when it is dropped unrun.
  auto done = std::make_shared<std::promise<void>>();
  auto result = done->get_future();
  if (!dispatcher->Post([work, done] {
        work();
        done->set_value();
      }))
    return false;
  // Leaves the queued work as the only holder of the promise; with a reference kept here, dropped
  // work would never break it and the wait would not end.
  done.reset();
  try {
    result.get();
    return true;
  } catch (const std::future_error&) {
    return false;
  }
}

CallbackScope::CallbackScope() {
  ++callback_depth;
}

CallbackScope::~CallbackScope() {
  --callback_depth;
}

bool CallbackScope::Active() {
  return callback_depth > 0;
}

}  // namespace mfcqt
