/*
 * Turns the user's encoding choices into a profile with up to two streams: audio as number 1 and
 * video as number 2. BuildProfile checks the choices, creates an empty profile and then adds the
 * chosen streams; the video step first opens the input file to learn its frame size. Problems are
 * told to the user through ProfileMessages along the way. Failures to check the choices, create
 * the profile, probe the input or create a stream end the build, while those of later property
 * calls are reported at most.
 */
#include "profile/ProfileAssembly.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/mlang/mlang.h"
#include "platform/vfw/vfw.h"
#include "profile/CodecCatalogue.h"
#include "profile/StreamBuilders.h"
#include "tuning/CodecSettings.h"

namespace {

constexpr DWORD kAudioBufferWindow = 3000;
// In milliseconds, and used only to create the stream: AddVideoStream afterwards sets the window
// again from the stored setting.
constexpr DWORD kVideoBufferWindow = 3000;
constexpr DWORD kPeakBufferWindow = 10000;

// The format must hold exactly one conversion, for the unsigned hr; a literal percent sign has to
// be doubled, as in "%% VBR_OFFSET". Text beyond 511 characters is cut.
void Report(ProfileMessages* messages, const char* format, HRESULT hr) {
  char text[512];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(hr));
  messages->ReportError(text);
}

// A message and, on a line of its own, why, when that is known.
std::string WithReason(const char* message, const char* reason) {
  std::string text = message;
  if (reason != nullptr && *reason != '\0')
    text = text + "\n" + reason;
  return text;
}

// Reversed edges count as empty too, so a rectangle that passes has a positive width and height.
bool IsRectEmpty(const RECT& rect) {
  return rect.right <= rect.left || rect.bottom <= rect.top;
}

// A stream header that leaves its frame rectangle empty: the bitmap header's size instead.
RECT BitmapFrame(PAVISTREAM stream) {
  BITMAPINFOHEADER bih{};
  LONG size = sizeof bih;
  // A longer format (a palette, masks) fills the header and answers that it holds more.
  const HRESULT hr = AVIStreamReadFormat(stream, 0, &bih, &size);
  if ((FAILED(hr) && hr != AVIERR_BUFFERTOOSMALL) || size < LONG{sizeof bih})
    return RECT{};
  // A top-down bitmap has a negative height, so -480 becomes 480. INT32_MIN has no positive
  // counterpart in 32 bits and is taken as 0.
  const LONG height = bih.biHeight == INT32_MIN ? 0 : std::abs(bih.biHeight);
  return RECT{0, 0, bih.biWidth, height};
}

// The first video stream's frame rectangle, as the input serves it.
HRESULT ProbeInput(const std::string& path, ProfileMessages* messages, RECT* frame) {
  // Each step of the chain runs only if the one before succeeded, so hr ends up with the first
  // failure and one message is shown for it. All paths then meet at the cleanup, which pairs
  // AVIFileInit with AVIFileExit. On failure the rectangle is not meaningful, and the caller
  // leaves before using it.
  AVIFileInit();
  PAVIFILE file = nullptr;
  PAVISTREAM stream = nullptr;
  AVISTREAMINFOA info{};
  HRESULT hr = AVIFileOpenA(&file, path.c_str(), OF_SHARE_DENY_NONE, nullptr);
  if (FAILED(hr)) {
    messages->ShowMessage(WithReason("Could not open input file!", AVIFileGetOpenError()).c_str());
  } else if (FAILED(hr = AVIFileGetStream(file, &stream, streamtypeVIDEO, 0))) {
    messages->ShowMessage("Could not open input stream!");
  } else if (FAILED(hr = AVIStreamInfoA(stream, &info, sizeof info))) {
    messages->ShowMessage("Cant get input stream info!");
  } else if (IsRectEmpty(info.rcFrame)) {
    info.rcFrame = BitmapFrame(stream);
  }
  // The stream is released before its file, and both before AVIFileExit shuts the library down.
  if (stream)
    AVIStreamRelease(stream);
  if (file)
    AVIFileRelease(file);
  AVIFileExit();
  *frame = info.rcFrame;
  return hr;
}

HRESULT AddAudioStream(const EncodeChoices& choices, IWMCodecInfo3* codecInfo, IWMProfile* profile,
                       ProfileMessages* messages) {
  // One number carries both the format and the pass count. 10007 means format 7 with 2 passes,
  // 5007 format 7 with 1 pass, and plain 7 the same format index at constant bit rate, with 0
  // passes.
  const DWORD dwAudioIndex = choices.audioFormat;
  IWMStreamConfig* pNewStreamConfig = nullptr;
  HRESULT hr = CreateAudioStream(&pNewStreamConfig, codecInfo, profile, kAudioBufferWindow,
                                 choices.audioCodec, dwAudioIndex % VBR_OFFSET,
                                 dwAudioIndex / VBR_OFFSET > 0, dwAudioIndex / VBR_OFFSET,
                                 GetSystemDefaultLCID());
  if (FAILED(hr)) {
    Report(messages,
           "FAILED(hr=0x%x) in CreateAudioStream( &pNewStreamConfig, m_pCodecInfo, pProfile, "
           "3000, m_AudioCodec.GetCurSel(), dwAudioIndex %% VBR_OFFSET, dwAudioIndex / VBR_OFFSET "
           "> 0, dwAudioIndex / VBR_OFFSET, GetSystemDefaultLCID())\n",
           hr);
    return hr;
  }
  // From here on errors go into step, not hr: they are reported and the build goes on.
  HRESULT step;
  if (FAILED(step = pNewStreamConfig->SetStreamNumber(1))) {
    Report(messages, "FAILED(hr=0x%x) in pNewStreamConfig->SetStreamNumber(1)\n", step);
  }
  if (FAILED(step = pNewStreamConfig->SetStreamName(u"Audio"))) {
    Report(messages, "FAILED(hr=0x%x) in pNewStreamConfig->SetStreamName(L\"Audio\")\n", step);
  }
  if (FAILED(step = pNewStreamConfig->SetConnectionName(u"AudioConnect"))) {
    Report(messages, "FAILED(hr=0x%x) in pNewStreamConfig->SetConnectionName(L\"AudioConnect\")\n",
           step);
  }
  if (FAILED(step = profile->AddStream(pNewStreamConfig))) {
    Report(messages, "FAILED(hr=0x%x) in pProfile->AddStream( pNewStreamConfig )\n", step);
  }
  pNewStreamConfig->Release();
  return S_OK;
}

// Applies the stored complexity, limited to the codec's maximum; every failure here is silent.
void ApplyComplexity(IWMStreamConfig* config, IWMCodecInfo3* codecInfo, DWORD videoCodec) {
  // SETTING_END marks "nothing stored"; if it is still there after the read, the codec's own
  // default complexity is left alone.
  DWORD dwRegValue = SETTING_END;
  ReadRegDword(HKEY_CURRENT_USER, CODEC_SETTINGS_KEY, "Minimum/Maximum Complexity", &dwRegValue);
  if (dwRegValue == SETTING_END || codecInfo == nullptr)
    return;
  IWMPropertyVault* vault = nullptr;
  if (FAILED(config->QueryInterface(IID_IWMPropertyVault, reinterpret_cast<void**>(&vault)))) {
    return;
  }
  DWORD maximum = 0;
  DWORD size = 4;
  WMT_ATTR_DATATYPE type;
  codecInfo->GetCodecProp(WMMEDIATYPE_Video, videoCodec, g_wszComplexityMax, &type,
                          reinterpret_cast<BYTE*>(&maximum), &size);
  // With a codec maximum of 3, a stored 5 becomes 3 and a stored 2 stays 2. The property is a
  // WORD, hence the narrowing and the size of 2 below.
  const WORD complexity = static_cast<WORD>(dwRegValue < maximum ? dwRegValue : maximum);
  vault->SetProperty(g_wszComplexity, WMT_TYPE_WORD, reinterpret_cast<const BYTE*>(&complexity), 2);
  vault->Release();
}

// The input is probed even when the user gave a size, so a file that can't be opened stops the
// build here in either case.
HRESULT AddVideoStream(const EncodeChoices& choices, IWMCodecInfo3* codecInfo, IWMProfile* profile,
                       ProfileMessages* messages) {
  RECT frame;
  HRESULT hr = ProbeInput(choices.inputPath, messages, &frame);
  if (FAILED(hr))
    return hr;
  const DWORD width =
      choices.useInputSize ? static_cast<DWORD>(frame.right - frame.left) : choices.width;
  const DWORD height =
      choices.useInputSize ? static_cast<DWORD>(frame.bottom - frame.top) : choices.height;
  // Mode 0 is kept for constant bit rate, so the choices' zero-based index moves up by one: index
  // 0 becomes mode 1. Quality and maximum bit rate are likewise zeroed without VBR, so that
  // leftover choices have no effect.
  const DWORD vbrMode = choices.useVBR ? choices.vbrModeIndex + 1 : 0;
  const DWORD vbrQuality = choices.useVBR ? choices.vbrQuality : 0;
  const DWORD maxBitrate = choices.useVBR ? choices.maxBitrate : 0;

  IWMStreamConfig* pNewStreamConfig = nullptr;
  hr = CreateVideoStream(&pNewStreamConfig, codecInfo, profile, choices.videoCodec, choices.bitrate,
                         kVideoBufferWindow, width, height, choices.frameRate, choices.quality,
                         choices.secondsPerKeyFrame, choices.useVBR, vbrMode, vbrQuality,
                         maxBitrate, kPeakBufferWindow, GetSystemDefaultLCID());
  if (FAILED(hr)) {
    Report(messages,
           "FAILED(hr=0x%x) in CreateVideoStream( &pNewStreamConfig, m_pCodecInfo, pProfile, "
           "m_VideoCodec.GetCurSel(), dwBitrate, 3000, dwWidth, dwHeight, dFPS, dwQuality, "
           "dwSecsPerKF, m_bUseVBR, dwVBRMode, dwVBRQuality, dwMaxBitrate, 10000, "
           "GetSystemDefaultLCID())\n",
           hr);
    return hr;
  }
  HRESULT step;
  if (FAILED(step = pNewStreamConfig->SetStreamNumber(2))) {
    Report(messages, "FAILED(hr=0x%x) in pNewStreamConfig->SetStreamNumber(2)\n", step);
  }
  if (FAILED(step = pNewStreamConfig->SetStreamName(u"Video"))) {
    Report(messages, "FAILED(hr=0x%x) in pNewStreamConfig->SetStreamName(L\"Video\")\n", step);
  }
  if (FAILED(step = pNewStreamConfig->SetConnectionName(u"VideoConnect"))) {
    Report(messages, "FAILED(hr=0x%x) in pNewStreamConfig->SetConnectionName(L\"VideoConnect\")\n",
           step);
  }
  // 3000 ms holds unless the read puts a stored value in its place.
  DWORD dwRegValue = 3000;
  ReadRegDword(HKEY_CURRENT_USER, CODEC_SETTINGS_KEY, "Buffer Window Size", &dwRegValue);
  if (FAILED(step = pNewStreamConfig->SetBufferWindow(dwRegValue))) {
    Report(messages, "FAILED(hr=0x%x) in pNewStreamConfig->SetBufferWindow(dwRegValue)\n", step);
  }
  // Complexity, like the name and buffer window, is set before AddStream, so the configuration is
  // complete when the profile receives it.
  ApplyComplexity(pNewStreamConfig, codecInfo, choices.videoCodec);
  if (FAILED(step = profile->AddStream(pNewStreamConfig))) {
    Report(messages, "FAILED(hr=0x%x) in pProfile->AddStream( pNewStreamConfig )\n", step);
  }
  pNewStreamConfig->Release();
  return S_OK;
}

// Refusals that need no runtime: paths that do not fit the job record, no audio format.
HRESULT CheckChoices(const EncodeChoices& choices, ProfileMessages* messages) {
  if (choices.inputPath.size() > kMaxJobPath) {
    messages->ShowMessage("The input path is too long (at most 259 characters)!");
    return E_INVALIDARG;
  }
  if (choices.outputPath.size() > kMaxJobPath) {
    messages->ShowMessage("The output path is too long (at most 259 characters)!");
    return E_INVALIDARG;
  }
  // A missing audio format matters only when audio is wanted; a video-only job passes.
  if (choices.useAudio && choices.audioFormat == kNoAudioFormat) {
    messages->ShowMessage("No audio format selected!");
    return E_INVALIDARG;
  }
  return S_OK;
}

// A new, named, empty version-9 profile.
HRESULT CreateProfile(ProfileMessages* messages, IWMProfile** profile) {
  IWMProfileManager* pProfileManager = nullptr;
  HRESULT hr = WMCreateProfileManager(&pProfileManager);
  if (FAILED(hr)) {
    Report(messages, "FAILED(hr=0x%x) in WMCreateProfileManager( &pProfileManager )\n", hr);
    return hr;
  }
  IWMProfile* pProfile = nullptr;
  hr = pProfileManager->CreateEmptyProfile(WMT_VER_9_0, &pProfile);
  // Released before hr is looked at, so the failure path needs no cleanup of its own.
  pProfileManager->Release();
  if (FAILED(hr)) {
    Report(messages,
           "FAILED(hr=0x%x) in pProfileManager->CreateEmptyProfile( WMT_VER_9_0, &pProfile )\n",
           hr);
    return hr;
  }
  IWMProfile3* pProfile3 = nullptr;
  // Only tests whether the profile offers IWMProfile3. The pointer is given back at once, and a
  // refusal is reported without ending the build.
  HRESULT step = pProfile->QueryInterface(IID_IWMProfile3, reinterpret_cast<void**>(&pProfile3));
  if (FAILED(step)) {
    Report(messages,
           "FAILED(hr=0x%x) in pProfile->QueryInterface( IID_IWMProfile3, (void**) &pProfile3 )\n",
           step);
  } else {
    pProfile3->Release();
  }
  if (FAILED(step = pProfile->SetName(u"Profile"))) {
    Report(messages, "FAILED(hr=0x%x) in pProfile->SetName(L\"Profile\")\n", step);
  }
  if (FAILED(step = pProfile->SetDescription(u"Description"))) {
    Report(messages, "FAILED(hr=0x%x) in pProfile->SetDescription(L\"Description\")\n", step);
  }
  *profile = pProfile;
  return S_OK;
}

}  // namespace

// On success the caller owns one reference to the profile and must release it; on failure *profile
// is null. With neither audio nor video chosen the result is a profile without streams, which the
// writer's BeginWriting refuses.
HRESULT BuildProfile(const EncodeChoices& choices, IWMCodecInfo3* codecInfo,
                     ProfileMessages* messages, IWMProfile** profile) {
  if (messages == nullptr || profile == nullptr)
    return E_POINTER;
  *profile = nullptr;
  HRESULT hr = CheckChoices(choices, messages);
  if (FAILED(hr))
    return hr;
  IWMProfile* pProfile = nullptr;
  hr = CreateProfile(messages, &pProfile);
  if (FAILED(hr))
    return hr;
  if (choices.useAudio)
    hr = AddAudioStream(choices, codecInfo, pProfile, messages);
  // Skipped after an audio failure, so the user isn't shown video errors for a build that has
  // already failed.
  if (SUCCEEDED(hr) && choices.useVideo) {
    hr = AddVideoStream(choices, codecInfo, pProfile, messages);
  }
  // The half-built profile is released here, since the caller gets no pointer to it.
  if (FAILED(hr)) {
    pProfile->Release();
    return hr;
  }
  *profile = pProfile;
  return S_OK;
}
