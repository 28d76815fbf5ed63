/*
 * Turns script text into the flat list of tokens that Tokenize returns. A loop skips blanks and
 * comments, looks at the next character and hands over to the routine for that kind of token,
 * which consumes its characters and appends the result. All routines share one read position and
 * line counter, so text that may hold line endings has to be stepped over in a way that keeps both
 * in step. Line endings become tokens that end statements, unless a backslash joins the lines. Bad
 * input throws an Error carrying the file, line and column.
 */
#include "platform/avisynth/lexer.h"

#include <strings.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/avisynth/error.h"

namespace avs {

namespace {

bool IsNameStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
bool IsDigit(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsLineEnd(char c) {
  return c == '\n' || c == '\r';
}

// The caller must have checked isxdigit, as any other character gives a meaningless number. For
// 'F' the result is 5 + 10 = 15.
uint32_t HexDigit(char c) {
  if (IsDigit(c)) {
    return c - '0';
  }
  return std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

// Keeps references to the text and file name, so both must outlive it. It is good for one Run,
// which moves the tokens out.
class Lexer {
 public:
  Lexer(const std::string& text, const std::string& file) : s_(text), file_(file) {}

  std::vector<Token> Run() {
    while (true) {
      SkipBlanksAndComments();
      if (pos_ >= s_.size()) {
        break;
      }
      char c = s_[pos_];
      if (IsLineEnd(c)) {
        LexNewline();
      } else if (c == '\\') {
        LexBackslash();
      } else if ((c == 'e' || c == 'E') && pos_ + 1 < s_.size() && s_[pos_ + 1] == '"') {
        // Tested before names, or the `e` would become a name followed by an ordinary string.
        LexEscapedString();
      } else if (IsNameStart(c)) {
        // False means __END__ was read: everything after it is ignored, however malformed.
        if (!LexName()) {
          break;
        }
      } else if (IsDigit(c) || (c == '.' && pos_ + 1 < s_.size() && IsDigit(s_[pos_ + 1]))) {
        // A dot starts a number only when a digit follows, so ".5" is a float while the dot in
        // "clip.Trim" is left to LexOperator.
        LexNumber();
      } else if (c == '$') {
        LexHex();
      } else if (c == '"') {
        LexString();
      } else {
        LexOperator();
      }
    }
    // The list always finishes with kEnd, also after __END__ or for empty text, so a reader can
    // stop on it without checking the size.
    Token end;
    end.type = TokenType::kEnd;
    end.line = line_;
    end.column = Column();
    tokens_.push_back(end);
    return std::move(tokens_);
  }

 private:
  int Column() const { return static_cast<int>(pos_ - line_start_); }

  [[noreturn]] void Fail(const std::string& message) {
    // Reports the current position, not where the token began: an unclosed string or comment is
    // reported at the end of the text.
    throw Error(WithPosition(message, file_, line_, Column() + 1));
  }

  // Consumes one line ending (LF, CR or CRLF) at pos_.
  void ConsumeLineEnd() {
    // CRLF must count as one line, or every line number after it would be too high.
    if (s_[pos_] == '\r' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '\n') {
      ++pos_;
    }
    ++pos_;
    ++line_;
    line_start_ = pos_;
  }

  // Steps over one character or one whole line ending. Comments and strings may span lines, so
  // they move with this to keep line_ and line_start_ right.
  void Advance() {
    if (IsLineEnd(s_[pos_])) {
      ConsumeLineEnd();
    } else {
      ++pos_;
    }
  }

  void SkipBlanksAndComments() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (IsBlank(c)) {
        ++pos_;
      } else if (c == '#') {
        while (pos_ < s_.size() && !IsLineEnd(s_[pos_])) {
          ++pos_;
        }
        // The newline after a comment always ends the statement, even before a leading '\'.
        if (pos_ < s_.size()) {
          PushNewline();
          ConsumeLineEnd();
        }
      } else if (StartsWith("/*")) {
        // Line endings inside a block comment push no token, so a statement carries on after a
        // comment that spans lines.
        SkipBlockComment();
      } else if (StartsWith("[*")) {
        SkipNestableComment();
      } else if (StartsWith("*/")) {
        // Without this check the two characters would be read as the operators `*` and `/`.
        Fail("Parse error: orphan block comment closing */");
      } else if (StartsWith("*]")) {
        Fail("Parse error: orphan nestable block comment closing *]");
      } else {
        return;
      }
    }
  }

  // compare clips to what is left of the text, so near the end a longer `text` simply does not
  // match.
  bool StartsWith(const char* text) const { return s_.compare(pos_, strlen(text), text) == 0; }

  void SkipBlockComment() {
    pos_ += 2;
    while (pos_ < s_.size() && !StartsWith("*/")) {
      Advance();
    }
    if (pos_ >= s_.size()) {
      Fail("Parse error: block comment missing closing */");
    }
    pos_ += 2;
  }

  void SkipNestableComment() {
    // Entered at an opening mark, so the first round raises depth to 1. For "[* a [* b *] c *]" it
    // goes 1, 2, 1, 0 and returns at the last mark.
    int depth = 0;
    while (pos_ < s_.size()) {
      if (StartsWith("[*")) {
        ++depth;
        pos_ += 2;
      } else if (StartsWith("*]")) {
        pos_ += 2;
        if (--depth == 0) {
          return;
        }
      } else {
        Advance();
      }
    }
    Fail("Parse error: nestable block comment missing closing *]");
  }

  void PushNewline() {
    // Leading and repeated newlines are dropped, so blank lines leave no trace and statements are
    // separated by exactly one token.
    if (!tokens_.empty() && tokens_.back().type != TokenType::kNewline) {
      Token t;
      t.type = TokenType::kNewline;
      t.line = line_;
      // The line ending is not consumed yet, hence the + 1, which matches the columns Make gives.
      t.column = Column() + 1;
      tokens_.push_back(t);
    }
  }

  // A newline ends the statement unless the next line that is not blank starts with '\'.
  void LexNewline() {
    // Looks ahead past blank lines, then rewinds if no backslash follows, so that the newline
    // token carries the line it ends. The lookahead does not pass comments: a line starting with
    // '#' ends the statement.
    size_t save_pos = pos_;
    int save_line = line_;
    size_t save_start = line_start_;
    ConsumeLineEnd();
    while (pos_ < s_.size()) {
      while (pos_ < s_.size() && IsBlank(s_[pos_])) {
        ++pos_;
      }
      if (pos_ < s_.size() && IsLineEnd(s_[pos_])) {
        ConsumeLineEnd();
        continue;
      }
      break;
    }
    if (pos_ < s_.size() && s_[pos_] == '\\') {
      ++pos_;
      return;
    }
    pos_ = save_pos;
    line_ = save_line;
    line_start_ = save_start;
    PushNewline();
    ConsumeLineEnd();
  }

  // Reached only for a '\' that is not the first of a continued line: it must end its line.
  void LexBackslash() {
    // Scans with a separate index so that on failure the reported column is still that of the
    // backslash. Blanks may follow it, but a comment may not.
    size_t p = pos_ + 1;
    while (p < s_.size() && IsBlank(s_[p])) {
      ++p;
    }
    if (p < s_.size() && !IsLineEnd(s_[p])) {
      Fail("Script error: `\\' can only appear at the beginning or end of a line");
    }
    pos_ = p;
    if (pos_ < s_.size()) {
      ConsumeLineEnd();
    }
  }

  bool LexName() {
    size_t start = pos_;
    while (pos_ < s_.size() && IsNameChar(s_[pos_])) {
      ++pos_;
    }
    std::string name = s_.substr(start, pos_ - start);
    if (strcasecmp(name.c_str(), "__END__") == 0) {
      return false;
    }
    Token t = Make(TokenType::kName);
    t.text = std::move(name);
    tokens_.push_back(std::move(t));
    return true;
  }

  void LexNumber() {
    size_t start = pos_;
    bool is_float = false;
    // A second dot ends the number, so "1.2.3" gives 1.2 and then .3. Exponents are not read:
    // "1e5" becomes 1 and the name e5.
    while (pos_ < s_.size() && (IsDigit(s_[pos_]) || (s_[pos_] == '.' && !is_float))) {
      is_float = is_float || s_[pos_] == '.';
      ++pos_;
    }
    std::string text = s_.substr(start, pos_ - start);
    Token t = Make(is_float ? TokenType::kFloat : TokenType::kInt);
    if (is_float) {
      t.float_value = std::strtod(text.c_str(), nullptr);
    } else {
      uint64_t value = 0;
      for (char c : text) {
        value = value * 10 + (c - '0');
        // Checked after every digit, so value is at most 2147483648 before the next multiplication
        // and cannot overflow 64 bits.
        if (value > 2147483648ULL) {
          Fail("Parse error: integer literal out of range: " + text);
        }
      }
      // 2147483648 is allowed only as the operand of a unary minus; the wrap gives INT_MIN.
      t.int_value = static_cast<int32_t>(static_cast<uint32_t>(value));
      if (value == 2147483648ULL && (tokens_.empty() || !tokens_.back().Is("-"))) {
        Fail("Parse error: integer literal out of range: " + text);
      }
    }
    tokens_.push_back(std::move(t));
  }

  void LexHex() {
    size_t start = ++pos_;
    uint32_t value = 0;
    while (pos_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[pos_]))) {
      value = value * 16 + HexDigit(s_[pos_]);
      ++pos_;
    }
    if (pos_ == start) {
      Fail("$ must be followed by a hexadecimal number");
    }
    Token t = Make(TokenType::kInt);
    // The bits are kept as they are, so $FFFFFFFF gives -1.
    t.int_value = static_cast<int32_t>(value);
    tokens_.push_back(std::move(t));
  }

  // e"..." takes C escapes: \n \r \t \0 \\ \" and \' ; any other \x keeps both characters.
  void LexEscapedString() {
    pos_ += 2;
    std::string content;
    while (true) {
      if (pos_ >= s_.size()) {
        Fail("Parse error: string missing closing quotation mark");
      }
      char c = s_[pos_];
      if (c == '"') {
        ++pos_;
        break;
      }
      if (c == '\\' && pos_ + 1 < s_.size()) {
        static const std::string kFrom = "nrt0\\\"'";
        static const char kTo[] = {'\n', '\r', '\t', '\0', '\\', '"', '\''};
        // The index in kFrom selects the replacement in kTo, so the two must stay in the same
        // order. An escaped quote is consumed here and never reaches the closing test above.
        size_t at = kFrom.find(s_[pos_ + 1]);
        if (at != std::string::npos) {
          content += kTo[at];
          pos_ += 2;
          continue;
        }
      }
      size_t from = pos_;
      Advance();
      // Copies the range Advance covered, since a CRLF is two bytes. For an unknown escape this
      // adds the backslash, and the next round adds the character after it.
      content.append(s_, from, pos_ - from);
    }
    Token t = Make(TokenType::kString);
    t.text = std::move(content);
    tokens_.push_back(std::move(t));
  }

  void LexString() {
    // Backslashes have no special meaning in either form. An empty "" is not mistaken for a triple
    // quote, as that needs three in a row.
    bool triple = StartsWith("\"\"\"");
    pos_ += triple ? 3 : 1;
    size_t start = pos_;
    std::string content;
    while (true) {
      if (pos_ >= s_.size()) {
        Fail("Parse error: string missing closing quotation mark");
      }
      if (triple ? StartsWith("\"\"\"") : s_[pos_] == '"') {
        break;
      }
      Advance();
    }
    size_t end = pos_;
    if (triple) {
      // Quotes right after the first """ belong to the content: the last three close it.
      size_t run = 0;
      while (pos_ + run < s_.size() && s_[pos_ + run] == '"') {
        ++run;
      }
      // For content a" closed by three quotes, the run is 4 and end lies one past its start, so
      // one quote stays in the content.
      end = pos_ + run - 3;
      pos_ += run;
    } else {
      ++pos_;
    }
    Token t = Make(TokenType::kString);
    t.text = s_.substr(start, end - start);
    tokens_.push_back(std::move(t));
  }

  void LexOperator() {
    // Tried before the single characters, or "<=" would split into "<" and "=". "--" is not
    // listed, so it gives two minus tokens.
    static const char* const kTwoChar[] = {"++", "==", "!=", "<>", "<=", ">=", "&&", "||"};
    for (const char* op : kTwoChar) {
      if (StartsWith(op)) {
        pos_ += 2;
        PushOperator(op);
        return;
      }
    }
    char c = s_[pos_];
    static const std::string kOneChar = "+-*/%<>!?:=.,(){}";
    if (kOneChar.find(c) != std::string::npos) {
      ++pos_;
      PushOperator(std::string(1, c));
      return;
    }
    // Doubled forms were matched above, so this one stands alone.
    if (c == '&' || c == '|') {
      Fail("Script error: syntax error");
    }
    Fail(std::string("Script error: unexpected character \"") + c + "\"");
  }

  void PushOperator(const std::string& op) {
    Token t = Make(TokenType::kOperator);
    t.text = op;
    tokens_.push_back(std::move(t));
  }

  // Called once the token's characters are consumed, so the column is the 1-based one of its last
  // character: `ab` at the start of a line gets 2. A string over several lines gets the line of
  // its closing quote.
  Token Make(TokenType type) const {
    Token t;
    t.type = type;
    t.line = line_;
    t.column = Column();
    return t;
  }

  const std::string& s_;
  const std::string& file_;
  size_t pos_ = 0;
  int line_ = 1;
  size_t line_start_ = 0;
  std::vector<Token> tokens_;
};

}  // namespace

// Prints line and column as given, so callers pass values counted from 1; Fail adds 1 to its
// column for this.
std::string WithPosition(const std::string& message, const std::string& file_name, int line,
                         int column) {
  return message + "\n(" + file_name + ", line " + std::to_string(line) + ", column " +
         std::to_string(column) + ")";
}

std::vector<Token> Tokenize(const std::string& text, const std::string& file_name) {
  return Lexer(text, file_name).Run();
}

}  // namespace avs
