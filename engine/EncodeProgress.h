// What a running encode tells the window about itself, for its title: the pass, and how much of
// it is done.
#pragma once

#include "platform/win32/types.h"
#include "platform/win32/window.h"

// Sent to the converter's status window, lParam a const EncodeProgress*, each time the share
// done of a pass grows by a thousandth.
constexpr UINT WM_ENCODE_PROGRESS = WM_USER + 0x101;

struct EncodeProgress {
  DWORD pass;    // 1-based
  DWORD passes;  // 2 with a preprocessing pass, else 1
  QWORD done;
  QWORD total;
};
