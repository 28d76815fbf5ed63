// Runs script text through the interpreter with the full function table, for the tests.
#pragma once

#include <memory>
#include <string>

#include "platform/avisynth/interpreter.h"

namespace avs_test {

struct ScriptRun {
  std::unique_ptr<avs::Interpreter> interpreter;
  avs::Value result;
};

// Evaluates `text` as the file "/scripts/test.avs"; throws avs::Error as the interpreter does.
ScriptRun RunScript(const std::string& text, const std::string& dir = "/scripts/");

// The message of the error the script raises, or "" when it runs.
std::string ScriptError(const std::string& text);

// The value rendered with its type: "int 7", "float 2.5", "bool true", "string ab", "void".
std::string Typed(const avs::Value& v);

// The first line of a message.
std::string FirstLine(const std::string& message);

}  // namespace avs_test
