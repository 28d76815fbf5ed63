/*
 * Runs a script in a fresh interpreter and turns the outcome into text that tests can compare. A
 * run either returns its interpreter together with the result or throws, and the error path turns
 * that exception into its message. The remaining helpers work on such values and messages and keep
 * no state between calls.
 */
#include "tests/avisynth/script_runner.h"

#include <cstdio>

#include "platform/avisynth/error.h"

namespace avs_test {

ScriptRun RunScript(const std::string& text, const std::string& dir) {
  ScriptRun run;
  run.interpreter = std::make_unique<avs::Interpreter>(avs::DefaultFunctionTable());
  // The folder is joined to the file name directly, so it must end with a slash.
  run.result = run.interpreter->Run(text, dir + "test.avs", dir);
  return run;
}

std::string ScriptError(const std::string& text) {
  try {
    // Only avs::Error is turned into text; another exception passes through and fails the calling
    // test.
    RunScript(text);
  } catch (const avs::Error& e) {
    return e.what();
  }
  return "";
}

std::string FirstLine(const std::string& message) {
  return message.substr(0, message.find('\n'));
}

// The value rendered with its type: "int 7", "float 2.5", "bool true", "string ab".
std::string Typed(const avs::Value& v) {
  switch (v.GetType()) {
    case avs::Value::Type::kInt:
      return "int " + std::to_string(v.AsInt());
    case avs::Value::Type::kFloat: {
      char b[64];
      // %g keeps six significant digits and drops trailing zeros, so 2.0 reads "float 2".
      std::snprintf(b, sizeof b, "float %g", v.AsFloat());
      return b;
    }
    case avs::Value::Type::kBool:
      return std::string("bool ") + (v.AsBool() ? "true" : "false");
    case avs::Value::Type::kString:
      return "string " + v.AsString();
    case avs::Value::Type::kVoid:
      return "void";
    default:
      return v.TypeName();
  }
}

}  // namespace avs_test
