// An encode: the profile from the choices, then the job as the main window's worker runs it.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "cli/Commands.h"
#include "engine/Converter.h"
#include "platform/win32/console.h"
#include "platform/win32/files.h"
#include "profile/CodecCatalogue.h"

namespace {

class StderrMessages : public ProfileMessages {
 public:
  void ReportError(const char* text) override { std::fputs(text, stderr); }
  void ShowMessage(const char* text) override { std::fprintf(stderr, "%s\n", text); }
};

// What the console events reach: Ctrl-C, a closed terminal or a termination request stops the
// running encode, and the file is completed, as the window's Stop does; a second one ends the
// program at once, and the old output stays as it was.
struct StopState {
  std::mutex lock;  // held while the converter's output file may change hands
  CConverter* converter = nullptr;
  std::string temporaryOutput;  // a copy: the converter's own changes hands while it runs
  int events = 0;
  DWORD firstEvent = CTRL_C_EVENT;
};
StopState stop_state;

BOOL OnConsoleEvent(DWORD event) {
  std::lock_guard lock(stop_state.lock);
  if (stop_state.events++ == 0) {
    stop_state.firstEvent = event;
    if (stop_state.converter != nullptr) {
      stop_state.converter->stopRequested = true;
      return TRUE;
    }
  }
  // Once renamed, the file under this name is gone and the output is complete.
  if (!stop_state.temporaryOutput.empty() && DeleteFileA(stop_state.temporaryOutput.c_str()))
    std::fprintf(stderr, "vantrel-encode: ended at once; the output was not written\n");
  else
    std::fprintf(stderr, "vantrel-encode: ended\n");
  std::_Exit(ExitStatusOfCtrlEvent(event));
}

void PrintReason(const CConverter& converter) {
  if (!converter.failureReason.empty())
    std::fprintf(stderr, "vantrel-encode: %s\n", converter.failureReason.c_str());
}

// Runs the job; the exit status: 0 for a complete file, 128 + the signal for a stopped one.
int RunJob(const CliOptions& options, IWMProfile* profile) {
  CConverter converter;
  converter.multiPass = options.multiPass;
  HRESULT hr;
  {
    // The set-up creates the temporary output: a second event waits for it to know the file.
    std::lock_guard lock(stop_state.lock);
    stop_state.converter = &converter;
    hr = converter.Initial(options.choices.inputPath.c_str(), options.choices.outputPath.c_str(),
                           profile);
    stop_state.temporaryOutput = converter.temporaryOutput;
  }
  if (FAILED(hr)) {
    std::fprintf(stderr,
                 "FAILED(hr=0x%x) in converter.Initial( EncParams.szIn, FALSE, EncParams.szOut, "
                 "EncParams.pProfile, FALSE, TRUE, FALSE, -1 )\n",
                 static_cast<unsigned>(hr));
  }
  HRESULT result = converter.Convert();
  std::lock_guard lock(stop_state.lock);
  stop_state.converter = nullptr;
  stop_state.temporaryOutput.clear();
  if (FAILED(hr) || FAILED(result)) {
    PrintReason(converter);
    return 1;
  }
  if (converter.stopRequested) {
    std::fprintf(stderr, "vantrel-encode: stopped; the file holds what was encoded so far\n");
    return ExitStatusOfCtrlEvent(stop_state.firstEvent);
  }
  return 0;
}

}  // namespace

int RunEncode(const CliOptions& options) {
  // Before any thread starts: the events are then taken from every thread.
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  CoInitialize(nullptr);
  IWMCodecInfo3* codecInfo = nullptr;
  HRESULT hr = EnsureIWMCodecInfo3(&codecInfo);
  if (FAILED(hr)) {
    std::fprintf(stderr, "FAILED(hr=0x%x) in EnsureIWMCodecInfo3( &m_pCodecInfo )\n",
                 static_cast<unsigned>(hr));
  }
  StderrMessages messages;
  IWMProfile* profile = nullptr;
  hr = BuildProfile(options.choices, codecInfo, &messages, &profile);
  if (codecInfo)
    codecInfo->Release();
  if (FAILED(hr)) {
    CoUninitialize();
    return 1;
  }
  const int status = RunJob(options, profile);
  profile->Release();
  CoUninitialize();
  return status;
}
