/*
 * Holds the one process-wide seam pointer, atomic so that threads may set and read it
 * concurrently, and does not own it.
 */
#include "platform/mfc/dialog_seam.h"

#include <atomic>

#include "platform/mfc/qt/seam_access.h"

namespace {

std::atomic<DialogSeam*> installed{nullptr};

}  // namespace

void SetDialogSeam(DialogSeam* seam) {
  installed = seam;
}

namespace mfcqt {

DialogSeam* InstalledSeam() {
  return installed.load();
}

}  // namespace mfcqt
