// The conversion engine of one encode job: the writer, the source file and its streams.
#pragma once

#include <atomic>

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

  IWMWriter* writer = nullptr;
  IWMWriterPreprocess* writerPreprocess = nullptr;
  BOOL multiPass = FALSE;
  PAVIFILE aviFile = nullptr;
  std::atomic<bool> stopRequested{false};
  HWND progressWindow = nullptr;
  SourceStreamList sources;

 private:
  HRESULT OpenAudioSource(SourceStream* record);
  HRESULT OpenVideoSource(SourceStream* record);
};
