// The output file's life: a temporary file beside the output while the encode runs, renamed over
// the output when the file is complete, removed when the encode fails.
#include <cstdio>

#include "engine/Converter.h"
#include "platform/win32/files.h"
#include "platform/win32/last_error.h"

HRESULT CConverter::PrepareOutput(const char* outputPath, std::string* writePath) {
  outputFile = ResolveOutputPath(outputPath);
  if (!ReplacesByRename(outputFile)) {
    *writePath = outputFile;
    return S_OK;
  }
  const DWORD error = CreateTemporaryFileBeside(outputFile, &temporaryOutput);
  if (error != ERROR_SUCCESS) {
    failureReason = "Cannot create a file in the folder of " + outputFile + ".";
    return HRESULT_FROM_WIN32(error);
  }
  *writePath = temporaryOutput;
  return S_OK;
}

HRESULT CConverter::EndOutput(HRESULT status) {
  if (temporaryOutput.empty())
    return status;
  const std::string written = std::move(temporaryOutput);
  temporaryOutput.clear();
  if (FAILED(status)) {
    DeleteFileA(written.c_str());
    return status;
  }
  if (MoveFileExA(written.c_str(), outputFile.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return status;
  }
  const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
  DeleteFileA(written.c_str());
  std::printf("Failed to replace %s (hr=0x%08x)\n", outputFile.c_str(), hr);
  failureReason = "The finished file could not replace " + outputFile + ".";
  return hr;
}
