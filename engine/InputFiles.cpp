/*
 * Compares the output's file id with the id of each file the input reads, stopping at the first
 * match or at the null that ends the input's list. The overload for a path opens the input and
 * delegates to the one for an open file.
 */
#include "engine/InputFiles.h"

#include "platform/win32/files.h"

namespace {

// A file whose id cannot be read counts as different.
bool SameFile(const char* a, const FILE_ID_INFO& b) {
  FILE_ID_INFO id;
  return GetFileIdA(a, &id) && id == b;
}

}  // namespace

std::optional<std::string> InputFileNamedBy(PAVIFILE file, const char* outputPath) {
  FILE_ID_INFO output;
  if (outputPath == nullptr || !GetFileIdA(outputPath, &output))
    return std::nullopt;
  for (LONG i = 0; const char* input = AVIFileInputFile(file, i); ++i) {
    if (SameFile(input, output))
      return std::string(input);
  }
  return std::nullopt;
}

std::optional<std::string> InputFileNamedBy(const char* inputPath, const char* outputPath) {
  FILE_ID_INFO output;
  // Nothing there yet: nothing the input reads can be overwritten.
  if (inputPath == nullptr || outputPath == nullptr || !GetFileIdA(outputPath, &output))
    return std::nullopt;
  AVIFileInit();
  PAVIFILE file = nullptr;
  std::optional<std::string> named;
  if (SUCCEEDED(AVIFileOpenA(&file, inputPath, OF_SHARE_DENY_NONE, nullptr))) {
    named = InputFileNamedBy(file, outputPath);
    AVIFileRelease(file);
  } else {
    if (SameFile(inputPath, output))
      named = inputPath;
  }
  AVIFileExit();
  return named;
}
