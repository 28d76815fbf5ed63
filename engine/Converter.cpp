#include "engine/Converter.h"

#include <new>

#include "platform/win32/files.h"
#include "platform/win32/last_error.h"
#include "platform/win32/strings.h"

CConverter::CConverter() {
  AVIFileInit();
}

CConverter::~CConverter() {
  if (writerPreprocess) {
    writerPreprocess->Release();
    writerPreprocess = nullptr;
  }
  if (writer) {
    writer->Release();
    writer = nullptr;
  }
  if (aviFile) {
    AVIFileRelease(aviFile);
    aviFile = nullptr;
  }
  sources.Clear();
  // A job that ends before its output was complete leaves nothing of its own behind.
  if (!temporaryOutput.empty())
    DeleteFileA(temporaryOutput.c_str());
  AVIFileExit();
}

HRESULT CConverter::AnsiToWide(const char* src, WCHAR** out) {
  if (src == nullptr || out == nullptr)
    return E_INVALIDARG;
  *out = nullptr;
  const int length = MultiByteToWideChar(CP_ACP, 0, src, -1, nullptr, 0);
  if (length != 0) {
    *out = new (std::nothrow) WCHAR[static_cast<size_t>(length)];
    if (*out == nullptr)
      return E_OUTOFMEMORY;
    if (MultiByteToWideChar(CP_ACP, 0, src, -1, *out, length) != 0)
      return S_OK;
  }
  delete[] * out;
  *out = nullptr;
  // A failed conversion is never reported as success, whatever the last error says.
  const DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}
