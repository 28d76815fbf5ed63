// The tokens of the script language.
#pragma once

#include <string>

namespace avs {

enum class TokenType {
  kInt,
  kFloat,
  kString,
  kName,      // a name; keywords (function, global, return) are names too
  kOperator,  // text holds the operator: "+", "++", "==", "(", ...
  kNewline,   // ends a statement
  kEnd,
};

struct Token {
  TokenType type = TokenType::kEnd;
  std::string text;  // the name, the operator or the string's content
  int int_value = 0;
  double float_value = 0;
  int line = 1;    // 1-based line of the token's end
  int column = 1;  // characters from the start of that line to the token's end

  bool Is(const char* op) const { return type == TokenType::kOperator && text == op; }
};

}  // namespace avs
