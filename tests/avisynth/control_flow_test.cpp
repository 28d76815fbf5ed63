// The block statements: if/else, while, for, try/catch.
#include <gtest/gtest.h>

#include "tests/avisynth/script_runner.h"

namespace {

using avs_test::FirstLine;
using avs_test::RunScript;
using avs_test::ScriptError;

struct FlowCase {
  const char* script;
  const char* result;  // the script's string result
};

class ControlFlow : public testing::TestWithParam<FlowCase> {};

// Each script ends in a string expression, since a block's effect can be seen only through the
// variables it leaves behind.
TEST_P(ControlFlow, Runs) {
  avs::Value v = RunScript(GetParam().script).result;
  ASSERT_TRUE(v.IsString()) << GetParam().script << " gave " << v.TypeName();
  EXPECT_EQ(v.AsString(), GetParam().result) << GetParam().script;
}

// A for loop includes its end value and leaves the variable one step past it: 1, 4, 7, 10, then
// 13. With an end of 2147483647 there is no next int, so the loop must stop without stepping and
// the variable keeps that value. Without a step it moves by 1, as 0.5 to 1.5 shows. In first(50)
// the loop returns at 8, the first number whose square, 64, is over 50.
const FlowCase kFlows[] = {
    {"x = 3\nif (x > 2) {\n  s = \"big\"\n} else {\n  s = \"small\"\n}\ns", "big"},
    {"x = 1\nif (x > 2) { s = \"big\" }\nelse if (x == 1) { s = \"one\" }\nelse { s = \"?\" }\ns",
     "one"},
    // The if statement's value is its block's, so it can end a script or a function.
    {"function f(int n) { if (n < 0) { \"neg\" } else { \"pos\" } }\nf(-1) + f(1)", "negpos"},
    {"s = \"\"\ni = 0\nwhile (i < 4) {\n  s = s + String(i)\n  i = i + 1\n}\ns", "0123"},
    {"s = \"\"\nfor (i = 1, 10, 3) { s = s + String(i) }\ns + \"/\" + String(i)", "14710/13"},
    {"s = \"\"\nfor (i = 3, 1, -1) { s = s + String(i) }\ns", "321"},
    {"s = \"\"\nfor (i = 0.5, 1.5) { s = s + String(i, \"%.1f\") }\ns", "0.51.5"},
    {"s = \"none\"\nfor (i = 5, 1) { s = \"ran\" }\ns", "none"},
    {"n = 0\nfor (i = 2147483646, 2147483647) { n = n + 1 }\nString(n) + \" \" + String(i)",
     "2 2147483647"},
    {"try {\n  FooBar()\n} catch (err) {\n  s = LeftStr(err, 35)\n}\ns",
     "Script error: There is no function "},
    {"try { s = \"fine\" } catch (e) { s = e }\ns", "fine"},
    // A return inside a loop ends the function.
    {"function first(int n) { for (i = 1, 100) { if (i * i > n) { return String(i) } } }\n"
     "first(50)",
     "8"},
    // Not followed by ( or {, the words stay names.
    {"if = \"a\"\nfor = \"b\"\ntry = \"c\"\nif + for + try", "abc"},
};

INSTANTIATE_TEST_SUITE_P(Flow, ControlFlow, testing::ValuesIn(kFlows));

// Covers both faults found while parsing, such as a missing catch, and faults found while running.
// The last row really goes through the million iterations allowed, so its body is kept empty.
TEST(ControlFlowErrors, NameTheFault) {
  const struct {
    const char* script;
    const char* message;
  } cases[] = {
      {"if (1) { }", "Script error: the condition of if must be boolean (true/false)"},
      {"while (\"x\") { }", "Script error: the condition of while must be boolean (true/false)"},
      {"for (i = 1, 5, 0) { }", "Script error: for: the step must not be 0"},
      {"for (i = 1, \"5\") { }", "Script error: for: the bounds and the step must be numbers"},
      {"for (i = 1) { }", "Script error: expected , and the last value in for"},
      {"try { }", "Script error: expected catch after the try block"},
      {"if (true) {\n", "Script error: end of file reached without matching }"},
      {"while (true) { }", "Script error: while: more than 1000000 iterations"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FirstLine(ScriptError(c.script)), c.message) << c.script;
  }
}

}  // namespace
