#include "app/OutputPath.h"

std::optional<std::string> ProposeOutputPath(const std::string& inputPath, bool audioChecked,
                                             bool videoChecked) {
  const size_t dot = inputPath.rfind('.');
  if (dot == std::string::npos)
    return std::nullopt;
  const char* extension = audioChecked && !videoChecked ? ".wma" : ".wmv";
  return inputPath.substr(0, dot) + extension;
}
