// Evaluates scripts with the full function table for the filter tests, and reads clips back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/avisynth/interpreter.h"

namespace avs_filters_test {

// A script's result with the interpreter that made it (which must outlive the clip).
struct Evaluated {
  std::unique_ptr<avs::Interpreter> interpreter;
  avs::PClip clip;
  const avs::VideoInfo& vi() const { return clip->GetVideoInfo(); }
};

// Evaluates `text` as a script in folder `dir` (ending in '/'); the result must be a clip.
// Throws avs::Error as the interpreter does.
Evaluated Eval(const std::string& text, const std::string& dir = "/tmp/");

// The first line of the error message `text` raises, "" when it runs.
std::string ErrorOf(const std::string& text, const std::string& dir = "/tmp/");

// Frame n's planes, each row without padding, back to back (Y, U, V for planar YUV).
std::vector<uint8_t> FrameBytes(avs::Clip& clip, int n);

// A folder of its own under the test temporary folder, ending in '/'.
std::string TestDir(const std::string& name);

}  // namespace avs_filters_test
