// Files dropped onto a window: a window that accepts files (CWnd::DragAcceptFiles) is sent
// WM_DROPFILES with an HDROP, and its OnDropFiles reads the paths with DragQueryFile. The handle
// is valid until the handler returns; the dialog layer frees it.
#pragma once

#include "platform/mfc/user_types.h"

// With `index` 0xFFFFFFFF the number of files; with a null buffer the length of path `index`
// (without terminator); otherwise copies at most `size` - 1 bytes of it and returns that count.
// 0 for an index out of range.
UINT DragQueryFile(HDROP drop, UINT index, LPTSTR buffer, UINT size);
#define DragQueryFileA DragQueryFile
