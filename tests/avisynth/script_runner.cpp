#include "tests/avisynth/script_runner.h"

#include "platform/avisynth/error.h"

namespace avs_test {

ScriptRun RunScript(const std::string& text, const std::string& dir) {
  ScriptRun run;
  run.interpreter = std::make_unique<avs::Interpreter>(avs::DefaultFunctionTable());
  run.result = run.interpreter->Run(text, dir + "test.avs", dir);
  return run;
}

std::string ScriptError(const std::string& text) {
  try {
    RunScript(text);
  } catch (const avs::Error& e) {
    return e.what();
  }
  return "";
}

std::string FirstLine(const std::string& message) {
  return message.substr(0, message.find('\n'));
}

}  // namespace avs_test
