/*
 * Swaps the input's extension for the output's and, when the input reads that very file, counts up
 * to a name not yet taken: clip.wmv becomes clip-1.wmv, or clip-2.wmv if that exists.
 */
#include "app/OutputPath.h"

#include <sys/stat.h>

std::optional<std::string> ProposeOutputPath(const std::string& inputPath, bool audioChecked,
                                             bool videoChecked) {
  const size_t dot = inputPath.rfind('.');
  if (dot == std::string::npos)
    return std::nullopt;
  const char* extension = audioChecked && !videoChecked ? ".wma" : ".wmv";
  return inputPath.substr(0, dot) + extension;
}

std::string AvoidInputFile(const std::string& proposal, bool readByInput) {
  if (!readByInput)
    return proposal;
  // The proposal must hold a '.', as results of ProposeOutputPath do; otherwise the second substr
  // throws.
  const size_t dot = proposal.rfind('.');
  const std::string stem = proposal.substr(0, dot);
  const std::string extension = proposal.substr(dot);
  for (unsigned n = 1;; ++n) {
    std::string candidate = stem + "-" + std::to_string(n) + extension;
    struct stat st;
    // lstat does not follow links, so a dangling link also counts as taken.
    if (::lstat(candidate.c_str(), &st) != 0)
      return candidate;
  }
}
