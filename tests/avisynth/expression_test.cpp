// Expressions: precedence, types, chained comparisons, the grouping of + and ++, type errors.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/avisynth/clip.h"
#include "platform/avisynth/error.h"
#include "platform/avisynth/function_table.h"
#include "platform/avisynth/interpreter.h"
#include "tests/avisynth/script_runner.h"

namespace {

using avs::Value;
using avs_test::FirstLine;
using avs_test::RunScript;
using avs_test::ScriptError;
using avs_test::Typed;

// The value is written as a type name and the value's text, so 7 / 2 giving int 3 cannot be
// confused with a float result.
struct ExpressionCase {
  const char* script;
  const char* value;
};

class ExpressionTable : public testing::TestWithParam<ExpressionCase> {};

TEST_P(ExpressionTable, Evaluates) {
  EXPECT_EQ(Typed(RunScript(GetParam().script).result), GetParam().value) << GetParam().script;
}

// Int division and remainder cut toward zero, so -7 / 2 is -3 and -7 % 3 is -1, and int addition
// wraps at 32 bits. Float division by zero gives infinity, not an error. Chained comparisons test
// neighbouring pairs: 3 > 2 > 2 fails on its second pair. Rows with 1/0 succeed only if the
// unneeded side is never evaluated. In -x.Abs the call binds tighter than the minus, giving -3 and
// not 3. An assignment or an empty script yields void.
const ExpressionCase kExpressions[] = {
    {"1 + 2 * 3", "int 7"},
    {"(1 + 2) * 3", "int 9"},
    {"10 - 2 - 3", "int 5"},
    {"10 - 2 + 3", "int 11"},
    {"7 / 2", "int 3"},
    {"-7 / 2", "int -3"},
    {"-7 % 3", "int -1"},
    {"7 / 2.0", "float 3.5"},
    {"1 + 0.5", "float 1.5"},
    {"1.0 / 0 > 200000.0", "bool true"},
    {"2147483647 + 1", "int -2147483648"},
    {"- -3", "int 3"},
    {"+3", "int 3"},
    {"\"ab\" + \"cd\"", "string abcd"},
    {"1 < 2 < 3", "bool true"},
    {"3 > 2 > 2", "bool false"},
    {"1 == 1.0", "bool true"},
    {"\"abc\" == \"ABC\"", "bool true"},
    {"\"abc\" < \"ABD\"", "bool true"},
    {"1 <> 2", "bool true"},
    {"true && false || true", "bool true"},
    {"true || 1/0 == 0", "bool true"},
    {"false && 1/0 == 0", "bool false"},
    {"!true", "bool false"},
    {"yes == true && no == false", "bool true"},
    {"true ? 1 : 2", "int 1"},
    {"false ? 1 : true ? 2 : 3", "int 2"},
    {"true ? 1 : 1/0", "int 1"},
    {"x = 3\n-x.Abs", "int -3"},
    {"$FF + 1", "int 256"},
    {"x = 3\nx * x", "int 9"},
    {"x = 3", "void"},
    {"", "void"},
};

INSTANTIATE_TEST_SUITE_P(Expressions, ExpressionTable, testing::ValuesIn(kExpressions));

struct ErrorCase {
  const char* script;
  const char* message;  // first line
};

class ExpressionErrors : public testing::TestWithParam<ErrorCase> {};

// The first line holds the message; the position that follows is left out of the comparison.
TEST_P(ExpressionErrors, Raise) {
  EXPECT_EQ(FirstLine(ScriptError(GetParam().script)), GetParam().message) << GetParam().script;
}

// The prefix tells the stages apart: "Evaluate:" comes from running an expression on operands of
// the wrong type or value, "Script error:" here from text that does not parse.
const ErrorCase kExpressionErrors[] = {
    {"1 + \"a\"", "Evaluate: operands of `+' must both be numbers, strings, or clips"},
    {"\"a\" * 2", "Evaluate: operands of `*' must be numeric"},
    {"5 % 2.0", "Evaluate: operands of `%' must be integers"},
    {"1 / 0", "Evaluate: division by zero"},
    {"1 % 0", "Evaluate: division by zero"},
    {"1 ? 2 : 3", "Evaluate: left of `?' must be boolean (true/false)"},
    {"1 && true", "Evaluate: left operand of && must be boolean (true/false)"},
    {"-\"a\"", "Evaluate: unary minus can only be used with numbers"},
    {"!1", "Evaluate: operand of `!' must be boolean (true/false)"},
    {"1 == \"1\"", "Evaluate: operands of `==' and `!=' must be comparable"},
    {"true < false", "Evaluate: operands of `<' must be numbers or strings"},
    {"1 ++ 2", "Evaluate: operands of `++' must be clips"},
    {"(1 + 2", "Script error: expected `)'"},
    {"f(1 2)", "Script error: expected a , or )"},
    {"1 = 2", "Script error: left operand of `=' must be a variable name"},
    {"x = )", "Script error: syntax error"},
    {"}", "Script error: found } without a matching {"},
    {"function f() {\n1", "Script error: end of file reached without matching }"},
    {"function f 1", "Script error: expected ( or { after function name"},
    {"function f(int \"a\", int b) {}",
     "Script error: can't have a named (quoted) parameter followed by an ordinary parameter"},
};

INSTANTIATE_TEST_SUITE_P(Expressions, ExpressionErrors, testing::ValuesIn(kExpressionErrors));

// Splices are looked up by name; recording ones show how a chain of + and ++ groups.
TEST(SpliceOperators, ChainGroupsToTheRight) {
  auto table = std::make_shared<avs::FunctionTable>();
  std::string log;
  // A clip that carries its own history as text. It has no frames to give, and none are requested.
  struct Named : avs::Clip {
    explicit Named(std::string n) : name(std::move(n)) {}
    const avs::VideoInfo& GetVideoInfo() const override { return vi; }
    avs::PVideoFrame Frame(int) override { return nullptr; }
    std::string name;
    avs::VideoInfo vi;
  };
  // The casts hold because every clip in this table is made as a Named. Capturing the operator as
  // a pointer is enough, as it points to a string literal that lives as long as the program.
  auto splice = [](const char* op) {
    return [op](const avs::Arguments& a, avs::Environment&) {
      auto& x = static_cast<Named&>(*a[0].AsClip());
      auto& y = static_cast<Named&>(*a[1].AsClip());
      return Value(std::make_shared<Named>("(" + x.name + op + y.name + ")"));
    };
  };
  // On clips, + and ++ call the functions of these names, so registering recorders under them
  // shows each splice and its operands.
  table->Add("UnalignedSplice", "cc", splice("+"));
  table->Add("AlignedSplice", "cc", splice("++"));
  // Functions without parameters, so that a bare A in the script is a call that yields the clip
  // named "A".
  for (const char* n : {"A", "B", "C", "D"}) {
    std::string name = n;
    table->Add(n, "", [name](const avs::Arguments&, avs::Environment&) {
      return Value(std::make_shared<Named>(name));
    });
  }
  avs::Interpreter interpreter(table);
  Value v = interpreter.Run("A ++ B + C ++ D", "t.avs", "/");
  // The brackets show that C ++ D is joined first and A last, with both operators on the same
  // level of precedence.
  EXPECT_EQ(static_cast<Named&>(*v.AsClip()).name, "(A++(B+(C++D)))");
}

}  // namespace

namespace {

// Inputs built to exhaust the stack get a clean error instead.
TEST(HostileScripts, DeepNestingAndLongChainsAreRefused) {
  const std::string deep_parens = std::string(20000, '(') + "1" + std::string(20000, ')');
  const std::string minus_chain = std::string(20000, '-') + "1";
  std::string long_product = "1";
  for (int i = 0; i < 20000; ++i) {
    long_product += "*1";
  }
  std::string nested_functions;
  for (int i = 0; i < 20000; ++i) {
    // No closing brace follows, so each definition is nested in the one before it.
    nested_functions += "function f" + std::to_string(i) + "() {\n";
  }
  for (const std::string& script : {deep_parens, minus_chain, long_product, nested_functions}) {
    std::string m = FirstLine(ScriptError(script));
    EXPECT_EQ(m.rfind("Script error: ", 0), 0u) << m;
    // Checks that the refusal is about a limit. The unclosed functions would otherwise also fail
    // with a "Script error: " about the missing }, which does not contain this word.
    EXPECT_NE(m.find("too"), std::string::npos) << m;
  }
  // Ordinary nesting must still pass under the same limits. Fifty minus signs cancel out in pairs,
  // so the product is 2 * 3 = 6.
  EXPECT_EQ(RunScript("x = " + std::string(50, '(') + "2" + std::string(50, ')') + "\nx * " +
                      std::string(50, '-') + "3")
                .result.AsInt(),
            6);
}

// Long one-line splice lists are common; a chain of any length is one flat node.
TEST(HostileScripts, LongAdditiveChainsWork) {
  std::string sum = "1";
  std::string text = "\"a\"";
  std::string splice = "BlankClip(length=20000, width=16, height=16)\nTrim(0, -1)";
  // The loop adds 19999 terms to the sum: +1 for the 9999 even values of i and -2 for the 10000
  // odd ones, for a total of -10000. The text stops growing at i = 1999 and so ends with 2000
  // characters. Each Trim(i, -1) takes the single frame i from last, and every third join is an
  // aligned one.
  for (int i = 1; i < 20000; ++i) {
    sum += i % 2 == 0 ? "+1" : "-2";
    text += i < 2000 ? "+\"b\"" : "";
    splice += (i % 3 == 0 ? "++Trim(" : "+Trim(") + std::to_string(i) + ", -1)";
  }
  EXPECT_EQ(RunScript(sum).result.AsInt(), 1 + 9999 * 1 - 10000 * 2);
  EXPECT_EQ(RunScript(text).result.AsString().size(), 2000u);
  Value clip = RunScript(splice).result;
  ASSERT_TRUE(clip.IsClip());
  const avs::VideoInfo& vi = clip.AsClip()->GetVideoInfo();
  // 20000 trims of one frame each add up to the length of the source again.
  EXPECT_EQ(vi.num_frames, 20000);
  EXPECT_NE(clip.AsClip()->GetFrame(19999), nullptr);
  std::vector<uint8_t> audio(static_cast<size_t>(vi.BytesPerAudioSample()) * 4);
  // Starts two samples before the end and asks for four, so the read crosses the end of the audio.
  // Both halves are expected to be zero, as the blank clip is silent too.
  clip.AsClip()->GetAudio(audio.data(), vi.num_audio_samples - 2, 4);
  EXPECT_EQ(audio, std::vector<uint8_t>(audio.size(), 0));
}

// Nothing is asserted about the outcome: a script may happen to be valid or raise avs::Error. Any
// other exception or a crash fails the test.
TEST(HostileScripts, ArbitraryBytesNeverCrash) {
  // A fixed pseudo-random stream, so that a failure reproduces.
  uint32_t state = 12345;
  // Mostly characters with a meaning in the syntax, so that short random texts often open strings,
  // comments, blocks and calls.
  const std::string alphabet = "aB_1.$\"#/*[]\\\n\r ()+-=,{}!?:<>&|%x";
  for (int round = 0; round < 300; ++round) {
    std::string text;
    for (int i = 0; i < 60; ++i) {
      // Unsigned arithmetic wraps by definition, so the sequence is the same on each platform. The
      // character is picked from the upper bits because the low bits of such a generator repeat
      // after short periods.
      state = state * 1664525u + 1013904223u;
      text += alphabet[(state >> 16) % alphabet.size()];
    }
    try {
      RunScript(text);
    } catch (const avs::Error&) {
    }
  }
}

}  // namespace
