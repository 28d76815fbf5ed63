// The console progress ruler: a scale, a label, then one mark per two percent done.
#pragma once

#include "platform/win32/types.h"

class ProgressRuler {
 public:
  // Writes the scale and the label (twelve columns, like the scale's indent).
  explicit ProgressRuler(const char* label);
  // Writes the marks up to `done` of `total`.
  void Advance(QWORD done, QWORD total);
  // Ends the line.
  void Finish();

 private:
  QWORD nextStep_ = 0;
};
