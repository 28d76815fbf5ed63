// The console's progress of a pass. Not on a terminal: a scale, a label, then one mark per two
// percent done. On a terminal: one line, rewritten in place, with the share done, the frames per
// second and the time left.
#pragma once

#include <chrono>
#include <string>

#include "platform/win32/types.h"

// A time a person reads: "2:03", "1:02:03" (rounded to the second).
std::string DurationText(double seconds);

class ProgressRuler {
 public:
  // Writes the scale and the label (twelve columns, like the scale's indent).
  explicit ProgressRuler(const char* label);
  // Writes the marks (or the line) up to `done` of `total`, `frames` of them video frames.
  void Advance(QWORD done, QWORD total, QWORD frames = 0);
  // Ends the line.
  void Finish();

 private:
  void WriteLine(QWORD done, QWORD total, QWORD frames);

  const char* label_;
  bool terminal_;
  QWORD nextStep_ = 0;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point lastLine_{};
};
