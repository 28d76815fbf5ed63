// The GUI thread: the QApplication, and the dispatcher through which other threads' messages run
// in its event loop.
#pragma once

#include <functional>
#include <memory>

#include "platform/win32/window.h"

namespace mfcqt {

bool StartGui(int argc, char** argv);
// Destroys every window still open, stops taking work from other threads, ends the QApplication
// if StartGui made it.
void StopGui();
bool IsGuiThread();
// Null while the GUI is not running.
std::shared_ptr<ThreadDispatcher> GuiDispatcher();
// Runs `work` on the GUI thread and waits for it (at once on the GUI thread itself); false when
// the GUI thread does not take it.
bool RunOnGuiThread(const std::function<void()>& work);

// Counts callbacks from Qt into the program's handlers that are under way: a widget must not be
// deleted directly while one of them runs, since Qt may still be using it.
class CallbackScope {
 public:
  CallbackScope();
  ~CallbackScope();
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;
  static bool Active();
};

}  // namespace mfcqt
