#include "engine/EncodeJob.h"

#include <cstdio>
#include <string>

#include "platform/win32/files.h"

EncodeParams EncParams{};
HANDLE g_hEncodeThread = nullptr;
std::atomic<bool> g_bEncoding{false};
std::atomic<CConverter*> g_pConverter{nullptr};
std::atomic<bool> g_bMultiPass{false};
std::atomic<bool> g_bJobActive{false};
std::atomic<bool> g_bJobEnding{false};

namespace {

// Held while the stop request tests and writes g_pConverter and while the worker sets or clears
// it, so that no request reaches a converter being torn down.
std::mutex converter_lock;
// A stop asked for before the worker registered its converter.
bool stop_pending = false;
// The running job's temporary output, a copy kept under the lock (the converter's own changes
// hands while it runs).
std::string temporary_output;

void SetCaption(HWND window, const char* text) {
  SendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

// A "FAILED(hr=0x...) in ..." text for the main window to show, with the reason when one is known.
void Report(HWND dialog, const char* format, HRESULT hr, const std::string& reason) {
  char text[512];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(hr));
  std::string shown = text;
  if (!reason.empty())
    shown += reason + "\n";
  SendMessage(dialog, WM_ENCODE_REPORT_ERROR, 0, reinterpret_cast<LPARAM>(shown.c_str()));
}

void RegisterConverter(CConverter* converter) {
  std::lock_guard lock(converter_lock);
  g_pConverter = converter;
  if (converter != nullptr && stop_pending)
    converter->stopRequested = true;
  stop_pending = false;
}

// A stop asked for after this job's converter was gone belongs to no job: it must not stop the
// next one.
void EndJob() {
  std::lock_guard lock(converter_lock);
  stop_pending = false;
  g_bJobEnding = false;
  g_bJobActive = false;
}

void SetTemporaryOutput(const std::string& path) {
  std::lock_guard lock(converter_lock);
  temporary_output = path;
}

}  // namespace

void AbandonEncodeOutput() {
  std::lock_guard lock(converter_lock);
  if (!temporary_output.empty())
    DeleteFileA(temporary_output.c_str());
}

void RequestEncodeStop() {
  std::lock_guard lock(converter_lock);
  if (CConverter* converter = g_pConverter.load()) {
    converter->stopRequested = true;
  } else if (g_bJobActive) {
    stop_pending = true;
  }
}

DWORD EncodeThreadProc(LPVOID param) {
  const auto* windows = static_cast<const EncodeJobWindows*>(param);
  CoInitialize(nullptr);
  {
    CConverter converter;
    RegisterConverter(&converter);
    converter.progressWindow = windows->progress;
    converter.statusWindow = windows->dialog;
    SetCaption(windows->encodeButton, "Stop");
    if (g_bMultiPass)
      converter.multiPass = TRUE;
    HRESULT hr = converter.Initial(EncParams.szIn, EncParams.szOut, EncParams.pProfile);
    SetTemporaryOutput(converter.temporaryOutput);
    if (FAILED(hr)) {
      Report(windows->dialog,
             "FAILED(hr=0x%x) in converter.Initial( EncParams.szIn, FALSE, EncParams.szOut, "
             "EncParams.pProfile, FALSE, TRUE, FALSE, -1 )\n",
             hr, converter.failureReason);
    }
    g_bEncoding = true;
    const HRESULT converted = converter.Convert();
    g_bEncoding = false;
    SetTemporaryOutput("");
    // A set-up that failed has been reported; a run that fails after it would otherwise end
    // like a finished one, with the reason only on standard output.
    if (SUCCEEDED(hr) && FAILED(converted))
      Report(windows->dialog, "FAILED(hr=0x%x) in converter.Convert()\n", converted,
             converter.failureReason);
    SendMessage(windows->dialog, WM_ENCODE_FINISHED, SUCCEEDED(hr) && SUCCEEDED(converted), 0);
    RegisterConverter(nullptr);
    g_bJobEnding = true;
    SetCaption(windows->encodeButton, "Encode");
    SendMessage(windows->progress, PBM_SETPOS, 0, 0);
    if (EncParams.pProfile != nullptr) {
      EncParams.pProfile->Release();
      EncParams.pProfile = nullptr;
    }
  }
  CoUninitialize();
  EndJob();
  return 0;
}
