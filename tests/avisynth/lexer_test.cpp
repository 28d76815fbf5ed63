// Tokenizer: comments, continuations, literals, triple quotes, and the lexical errors.
#include "platform/avisynth/lexer.h"

#include <gtest/gtest.h>

#include "platform/avisynth/error.h"

namespace {

using avs::Token;
using avs::TokenType;

// A compact rendering of the tokens: names as is, ints as i:N, floats as f:X, strings as s:<...>,
// operators as is, newlines as ';'.
std::string Render(const std::string& text) {
  std::string out;
  for (const Token& t : avs::Tokenize(text, "t.avs")) {
    std::string piece;
    switch (t.type) {
      case TokenType::kInt:
        piece = "i:" + std::to_string(t.int_value);
        break;
      case TokenType::kFloat:
        // std::to_string prints six decimals, which is why 1.5 appears as f:1.500000 in the table.
        piece = "f:" + std::to_string(t.float_value);
        break;
      case TokenType::kString:
        piece = "s:<" + t.text + ">";
        break;
      case TokenType::kName:
      case TokenType::kOperator:
        piece = t.text;
        break;
      case TokenType::kNewline:
        piece = ";";
        break;
      // The end token adds no text, and skipping the append also avoids a trailing space.
      case TokenType::kEnd:
        continue;
    }
    out += (out.empty() ? "" : " ") + piece;
  }
  return out;
}

struct TokenCase {
  const char* name;
  const char* text;
  const char* tokens;
};

class TokenizerTable : public testing::TestWithParam<TokenCase> {};

TEST_P(TokenizerTable, GivesTheTokens) {
  // The whole rendering is compared, so a surplus or missing token fails the case as well as a
  // wrong one.
  EXPECT_EQ(Render(GetParam().text), GetParam().tokens) << GetParam().text;
}

// A plain block comment ends at the first closer, while the bracket form counts its depth. Hex
// literals are 32-bit patterns, so $ffffffff is -1. Of the four quotes ending the triple-quoted
// case the last three close it and the first is text. In an e-string an unknown escape such as \q
// keeps its backslash. The minus sign is its own token, so 2147483648 is read alone and wraps to
// -2147483648. The end marker ignores case, and the unbalanced text after it is not tokenized.
const TokenCase kTokenCases[] = {
    {"LineComment", "a # b c\nd", "a ; d"},
    {"BlockCommentSpansLines", "a /* x\n y */ b", "a b"},
    {"BlockCommentDoesNotNest", "a /* x /* y */ b", "a b"},
    {"NestableComment", "a [* x [* y *] z *] b", "a b"},
    {"TrailingBackslashJoins", "a(1, \\\n 2)", "a ( i:1 , i:2 )"},
    {"LeadingBackslashJoins", "a\n\n  \\ .b", "a . b"},
    {"CommentBreaksLeadingContinuationLine", "a # c\nb", "a ; b"},
    {"CrAndCrLfEndLines", "a\rb\r\nc", "a ; b ; c"},
    {"EndMarkerStopsTheScript", "a\n__eNd__\n)))\"", "a ;"},
    {"IntAndHex", "12 $FF $ffffffff", "i:12 i:255 i:-1"},
    {"Floats", "1.5 1. .5", "f:1.500000 f:1.000000 f:0.500000"},
    {"StringHasNoEscapes", "\"C:\\v.avi\"", "s:<C:\\v.avi>"},
    {"StringMaySpanLines", "\"a\nb\"", "s:<a\nb>"},
    {"TripleQuotesHoldQuotes", "\"\"\"a \"b\"\"\"\"", "s:<a \"b\">"},
    {"EscapedString", "e\"a\\tb\\\"c\\\\d\\q\"", "s:<a\tb\"c\\d\\q>"},
    {"TwoCharOperators", "a++b==c!=d<>e<=f>=g&&h||i", "a ++ b == c != d <> e <= f >= g && h || i"},
    {"OneCharOperators", "-a*b/c%d?e:f.g(h,i){}!", "- a * b / c % d ? e : f . g ( h , i ) { } !"},
    {"NegativeIntMinimum", "-2147483648", "- i:-2147483648"},
};

INSTANTIATE_TEST_SUITE_P(Lexer, TokenizerTable, testing::ValuesIn(kTokenCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct LexErrorCase {
  const char* name;
  const char* text;
  const char* message;  // first line
};

class LexerErrors : public testing::TestWithParam<LexErrorCase> {};

TEST_P(LexerErrors, NameTheFault) {
  try {
    avs::Tokenize(GetParam().text, "t.avs");
    // Reaching this line means that nothing was thrown, which is itself a failure.
    FAIL() << "no error for " << GetParam().text;
  } catch (const avs::Error& e) {
    std::string m = e.what();
    // Only the first line is compared, because a position may follow on the next one. Without a
    // newline find returns npos, and substr then keeps the whole message.
    EXPECT_EQ(m.substr(0, m.find('\n')), GetParam().message);
  }
}

// Two openers with one closer leave the nestable comment open. A backslash joins lines only as the
// first or last thing on a line, so a comment after it, or a comment ending the line before it,
// makes it an error. 4294967296 is 2^32, the first value that no longer fits 32 bits; smaller
// literals may wrap to negative ones.
const LexErrorCase kLexErrors[] = {
    {"UnclosedBlockComment", "a /* b", "Parse error: block comment missing closing */"},
    {"OrphanBlockClose", "a */ b", "Parse error: orphan block comment closing */"},
    {"UnclosedNestable", "[* [* *]", "Parse error: nestable block comment missing closing *]"},
    {"OrphanNestableClose", "a *]", "Parse error: orphan nestable block comment closing *]"},
    {"BackslashBeforeComment", "a(1, \\ # c\n2)",
     "Script error: `\\' can only appear at the beginning or end of a line"},
    {"CommentThenLeadingBackslash", "a # c\n\\ .b",
     "Script error: `\\' can only appear at the beginning or end of a line"},
    {"UnclosedString", "\"abc", "Parse error: string missing closing quotation mark"},
    {"DollarWithoutDigits", "$G", "$ must be followed by a hexadecimal number"},
    {"SingleAmpersand", "a & b", "Script error: syntax error"},
    {"Semicolon", "a; b", "Script error: unexpected character \";\""},
    {"IntTooLarge", "4294967296", "Parse error: integer literal out of range: 4294967296"},
};

INSTANTIATE_TEST_SUITE_P(Lexer, LexerErrors, testing::ValuesIn(kLexErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LexerPositions, ErrorNamesFileLineAndColumn) {
  try {
    avs::Tokenize("a\nb\n  @", "/s/t.avs");
    FAIL();
  } catch (const avs::Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Script error: unexpected character \"@\"\n(/s/t.avs, line 3, column 3)");
  }
}

TEST(LexerPositions, TokensCarryTheirEndLine) {
  auto tokens = avs::Tokenize("a\n\"x\ny\" b", "t.avs");
  // The tokens are the name, the newline, the string and the second name. The assertion stops the
  // test before the indexes below could run past the end.
  ASSERT_GE(tokens.size(), 4u);
  EXPECT_EQ(tokens[0].line, 1);
  EXPECT_EQ(tokens[2].line, 3);  // the string ends on line 3
  EXPECT_EQ(tokens[3].line, 3);
}

}  // namespace
