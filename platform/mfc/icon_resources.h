// Icon resources: the program registers the image of each icon identifier (PNG, XPM, BMP or any
// other format the toolkit reads); LoadIcon gives the handle, valid for the rest of the process.
#pragma once

#include <cstddef>

#include "platform/mfc/user_types.h"

// FALSE when the bytes are no image the toolkit can read.
BOOL RegisterIconResource(UINT id, const BYTE* data, size_t size);
// Null when no icon has the identifier (or before AfxWinInit).
HICON LoadIconResource(UINT id);
