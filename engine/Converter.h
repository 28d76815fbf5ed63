// The conversion engine of one encode job: the writer, the source file and its streams.
#pragma once

#include <atomic>
#include <string>

#include "engine/EncodeProgress.h"
#include "engine/SourceStream.h"
#include "platform/vfw/vfw.h"
#include "platform/win32/window.h"
#include "platform/wmf/wmsdk.h"

class CConverter {
 public:
  CConverter();
  ~CConverter();
  CConverter(const CConverter&) = delete;
  CConverter& operator=(const CConverter&) = delete;

  // A newly allocated wide copy of an ANSI string; the caller frees *out with delete[].
  static HRESULT AnsiToWide(const char* src, WCHAR** out);

  HRESULT OpenSource(const char* path);
  HRESULT Initial(const char* inputPath, const char* outputPath, IWMProfile* profile);
  HRESULT UpdateProfile(IWMProfile* profile);
  HRESULT UpdateWriterInputs();
  HRESULT Convert();
  HRESULT Preprocess();
  HRESULT WriteNextSample(SourceStream* stream);

  // The output is written to a temporary file beside it, which replaces the old output only once
  // the file is complete; a failed encode leaves the old output as it was.
  HRESULT PrepareOutput(const char* outputPath, std::string* writePath);
  // After EndWriting: a complete file (also a stopped one) takes the output's name; after a
  // failure the temporary file is removed. Returns the status, or the failure to rename.
  HRESULT EndOutput(HRESULT status);

  IWMWriter* writer = nullptr;
  IWMWriterPreprocess* writerPreprocess = nullptr;
  BOOL multiPass = FALSE;
  PAVIFILE aviFile = nullptr;
  std::atomic<bool> stopRequested{false};
  HWND progressWindow = nullptr;
  // Told of each pass's progress (WM_ENCODE_PROGRESS); none when null.
  HWND statusWindow = nullptr;
  SourceStreamList sources;
  // The file being written until EndOutput, empty when none or when the output is written
  // directly (a device such as /dev/null).
  std::string temporaryOutput;
  // The final output file, links resolved.
  std::string outputFile;
  // Why the job failed, in words for a person ("" when no reason is known).
  std::string failureReason;

 private:
  HRESULT OpenAudioSource(SourceStream* record);
  HRESULT OpenVideoSource(SourceStream* record);
};
