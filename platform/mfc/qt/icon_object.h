// The icon behind an HICON.
#pragma once

#include <QIcon>

#include "platform/mfc/user_types.h"

namespace mfcqt {

// Null for a handle that is no loaded icon.
const QIcon* IconOfHandle(HICON handle);
// Frees the loaded icons (their handles become invalid); the GUI ends.
void ReleaseIcons();

}  // namespace mfcqt
