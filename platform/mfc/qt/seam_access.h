// The seam that answers file dialogs and message boxes, when a test installed one.
#pragma once

#include "platform/mfc/dialog_seam.h"

namespace mfcqt {

DialogSeam* InstalledSeam();

}  // namespace mfcqt
