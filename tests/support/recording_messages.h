// A ProfileMessages that keeps what the profile assembly reports, for the tests to read.
#pragma once

#include <string>
#include <vector>

#include "profile/ProfileAssembly.h"

class RecordingMessages : public ProfileMessages {
 public:
  void ReportError(const char* text) override { errors.push_back(text); }
  void ShowMessage(const char* text) override { shown.push_back(text); }
  bool Empty() const { return errors.empty() && shown.empty(); }

  std::vector<std::string> errors;
  std::vector<std::string> shown;
};
