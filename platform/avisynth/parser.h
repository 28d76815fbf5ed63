// Builds a Program from the tokens of a script.
#pragma once

#include <string>

#include "platform/avisynth/ast.h"

namespace avs {

// Parses a whole file; `dir` is recorded in its function definitions. Throws avs::Error with
// "\n(<file>, line L, column C)" on a syntax error.
Program Parse(const std::string& text, const std::string& file, const std::string& dir);

}  // namespace avs
