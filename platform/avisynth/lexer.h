// Splits script text into tokens: comments, line continuations and __END__ are handled here, so
// the parser sees only names, literals, operators and the newlines that end statements.
#pragma once

#include <string>
#include <vector>

#include "platform/avisynth/token.h"

namespace avs {

// Throws avs::Error with the message and "\n(<file>, line L, column C)" on a lexical error.
std::vector<Token> Tokenize(const std::string& text, const std::string& file_name);

// Appends "\n(<file>, line L, column C)" to a parse error message.
std::string WithPosition(const std::string& message, const std::string& file_name, int line,
                         int column);

}  // namespace avs
