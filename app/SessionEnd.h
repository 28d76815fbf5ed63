// The end of the session: a termination request, a hang-up, or Ctrl-C in the terminal that
// started the program. The first stops an encode as Stop does and closes the main window once
// the file is complete; a second ends the program at once, and the old output stays as it was.
#pragma once

#include "platform/win32/window.h"

// Before the program starts any other thread.
void WatchSessionEnd();
// The window that the first request closes (null: the program ends at once).
void SetSessionWindow(HWND window);
// 0, or what a shell reports for the signal that ended the session (128 + its number).
int SessionEndStatus();
