// Registration of the script functions of this folder, and the message for a call of a function
// that does not exist.
#pragma once

#include <string>
#include <vector>

#include "platform/avisynth/function_table.h"

namespace avs {

void RegisterMathFunctions(FunctionTable& table);
void RegisterStringFunctions(FunctionTable& table);
void RegisterControlFunctions(FunctionTable& table);
void RegisterAllFunctions(FunctionTable& table);

// The error for a call of `name`, which no script or table defines: it names the plugin that
// provides the function when it is a known plugin's.
std::string UnknownFunctionMessage(const std::string& name);

// The colour constants every script sees as globals (color_white = $FFFFFF, ...).
struct NamedColor {
  const char* name;
  int rgb;
};
const std::vector<NamedColor>& ColorConstants();

}  // namespace avs
