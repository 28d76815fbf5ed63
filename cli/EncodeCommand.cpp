// An encode: the profile from the choices, then the job as the main window's worker runs it.
#include <csignal>
#include <cstdio>

#include "cli/Commands.h"
#include "engine/Converter.h"
#include "profile/CodecCatalogue.h"

namespace {

class StderrMessages : public ProfileMessages {
 public:
  void ReportError(const char* text) override { std::fputs(text, stderr); }
  void ShowMessage(const char* text) override { std::fprintf(stderr, "%s\n", text); }
};

// The running converter, for the interrupt handler: Ctrl-C stops the encode and the file is
// completed, as the window's Stop does.
std::atomic<CConverter*> running_converter{nullptr};

extern "C" void RequestStop(int) {
  if (CConverter* converter = running_converter.load())
    converter->stopRequested = true;
}

}  // namespace

int RunEncode(const CliOptions& options) {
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

  HRESULT result;
  {
    CConverter converter;
    converter.multiPass = options.multiPass;
    running_converter = &converter;
    std::signal(SIGINT, RequestStop);
    hr = converter.Initial(options.choices.inputPath.c_str(), options.choices.outputPath.c_str(),
                           profile);
    if (FAILED(hr)) {
      std::fprintf(stderr,
                   "FAILED(hr=0x%x) in converter.Initial( EncParams.szIn, FALSE, EncParams.szOut, "
                   "EncParams.pProfile, FALSE, TRUE, FALSE, -1 )\n",
                   static_cast<unsigned>(hr));
    }
    result = converter.Convert();
    std::signal(SIGINT, SIG_DFL);
    running_converter = nullptr;
    if (SUCCEEDED(result) && converter.stopRequested) {
      std::fprintf(stderr, "vantrel-encode: stopped; the file holds what was encoded so far\n");
      result = E_ABORT;
    }
    if (FAILED(hr))
      result = hr;
  }
  profile->Release();
  CoUninitialize();
  return SUCCEEDED(result) ? 0 : 1;
}
