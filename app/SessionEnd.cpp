/*
 * The first console event sends WM_CLOSE to the session window and lets the program finish; a
 * later one, or a first with no window set, abandons the encode's output and exits at once.
 */
#include "app/SessionEnd.h"

#include <atomic>
#include <cstdlib>

#include "engine/EncodeJob.h"
#include "platform/win32/console.h"

namespace {

std::atomic<HWND> session_window{nullptr};
std::atomic<int> requests{0};
std::atomic<int> end_status{0};

BOOL OnSessionEnd(DWORD event) {
  end_status = ExitStatusOfCtrlEvent(event);
  // The counter is atomic, so of two simultaneous events just one takes the closing path.
  if (requests++ == 0) {
    if (HWND window = session_window.load()) {
      SendMessage(window, WM_CLOSE, 0, 0);
      return TRUE;
    }
  }
  AbandonEncodeOutput();
  std::_Exit(end_status);
}

}  // namespace

void WatchSessionEnd() {
  SetConsoleCtrlHandler(OnSessionEnd, TRUE);
}

void SetSessionWindow(HWND window) {
  session_window = window;
}

int SessionEndStatus() {
  return end_status;
}
