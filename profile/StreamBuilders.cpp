/*
 * Turns a codec's listed formats, or explicit video numbers, into stream configurations for a
 * profile, each tagged with a language. Both stream creators ask the profile for a new stream,
 * fill in bitrate, buffer window and media type, then the VBR settings and the language, and hand
 * the configuration out only once the last step has succeeded. Audio takes its media type and
 * bitrate from the chosen codec format; video uses format 0 as a template and overwrites the size,
 * rate and bitrate in it.
 */
#include "profile/StreamBuilders.h"

#include <cmath>
#include <cstring>
#include <new>

#include "platform/mlang/mlang.h"
#include "profile/CodecCatalogue.h"

namespace {

template <class T>
HRESULT Query(IUnknown* object, ComPtr<T>* out) {
  return object->QueryInterface(T::iid, reinterpret_cast<void**>(out->ReleaseAndGetAddressOf()));
}

HRESULT SetDwordProperty(IWMPropertyVault* vault, const WCHAR* name, DWORD value) {
  return vault->SetProperty(name, WMT_TYPE_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

// Writes the on/off flag in every mode, then the values one mode needs: mode 1 a quality, mode 2 a
// peak bitrate and, unless it is 0, a peak buffer window. Modes 0 and 3 end after the flag.
HRESULT SetVbrProperties(IWMPropertyVault* vault, BOOL vbr, DWORD mode, DWORD vbrQuality,
                         DWORD peakBitrate, DWORD peakBufferWindow) {
  HRESULT hr =
      vault->SetProperty(g_wszVBREnabled, WMT_TYPE_BOOL, reinterpret_cast<const BYTE*>(&vbr), 4);
  if (FAILED(hr))
    return hr;
  if (mode == 1)
    return SetDwordProperty(vault, g_wszVBRQuality, vbrQuality);
  if (mode == 2) {
    hr = SetDwordProperty(vault, g_wszVBRBitrateMax, peakBitrate);
    if (SUCCEEDED(hr) && peakBufferWindow != 0) {
      hr = SetDwordProperty(vault, g_wszVBRBufferWindowMax, peakBufferWindow);
    }
  }
  return hr;
}

}  // namespace

// The block was allocated as a BYTE array, so it must be deleted as one. Null is allowed, which
// lets failure paths call this without a check.
void FreeMediaTypeBlock(WM_MEDIA_TYPE* block) {
  delete[] reinterpret_cast<BYTE*>(block);
}

// Asks for the size first, allocates, then asks again to fill the block. On failure *mediaType is
// null and *formatConfig is not written; formatConfig may be null when only the media type is
// wanted.
HRESULT GetFormatMediaType(WM_MEDIA_TYPE** mediaType, IWMCodecInfo3* codecInfo,
                           IWMStreamConfig** formatConfig, REFGUID type, DWORD codecIndex,
                           DWORD formatIndex, BOOL vbr, DWORD passes) {
  if (mediaType == nullptr)
    return E_INVALIDARG;
  *mediaType = nullptr;
  IWMCodecInfo3* localInfo = codecInfo;
  HRESULT hr = EnsureIWMCodecInfo3(&localInfo);
  if (FAILED(hr))
    return hr;
  // Attach takes over the reference without adding one, so it is given back on every return below.
  auto info = ComPtr<IWMCodecInfo3>::Attach(localInfo);

  ComPtr<IWMStreamConfig> config;
  ComPtr<IWMMediaProps> props;
  // The format index counts within the list that these VBR settings select, so they must be
  // applied before the format is fetched.
  hr = ApplyVbrEnumeration(info.Get(), type, codecIndex, vbr, passes);
  if (SUCCEEDED(hr)) {
    hr = info->GetCodecFormat(type, codecIndex, formatIndex, config.ReleaseAndGetAddressOf());
  }
  if (SUCCEEDED(hr))
    hr = Query(config.Get(), &props);
  DWORD size = 0;
  if (SUCCEEDED(hr))
    hr = props->GetMediaType(nullptr, &size);
  if (SUCCEEDED(hr)) {
    *mediaType = reinterpret_cast<WM_MEDIA_TYPE*>(new (std::nothrow) BYTE[size]);
    if (*mediaType == nullptr)
      hr = E_OUTOFMEMORY;
  }
  if (SUCCEEDED(hr))
    hr = props->GetMediaType(*mediaType, &size);
  if (SUCCEEDED(hr) && formatConfig != nullptr)
    *formatConfig = ComPtr(config).Detach();
  if (FAILED(hr)) {
    FreeMediaTypeBlock(*mediaType);
    *mediaType = nullptr;
  }
  return hr;
}

// Makes one allocation of the record plus cbFormat bytes, so that a single FreeMediaTypeBlock
// releases the copy. A null source leaves *copy untouched; a failed allocation sets it to null.
HRESULT CopyMediaType(WM_MEDIA_TYPE** copy, const WM_MEDIA_TYPE* source) {
  if (copy == nullptr)
    return E_POINTER;
  if (source == nullptr)
    return E_NOTIMPL;
  auto* block = new (std::nothrow) BYTE[sizeof(WM_MEDIA_TYPE) + source->cbFormat];
  *copy = reinterpret_cast<WM_MEDIA_TYPE*>(block);
  if (block == nullptr)
    return E_OUTOFMEMORY;
  std::memcpy(block, source, sizeof(WM_MEDIA_TYPE));
  (*copy)->pbFormat = block + sizeof(WM_MEDIA_TYPE);
  if (source->cbFormat != 0)
    std::memcpy((*copy)->pbFormat, source->pbFormat, source->cbFormat);
  return S_OK;
}

// Builds on the codec's format 0, so fields not overwritten here, such as the compression, keep
// the codec's values.
HRESULT CreateVideoMediaType(WM_MEDIA_TYPE** mediaType, IWMCodecInfo3* codecInfo, DWORD codecIndex,
                             double frameRate, DWORD width, DWORD height, DWORD bitrate, BOOL vbr,
                             DWORD passes) {
  if (mediaType == nullptr)
    return E_POINTER;
  // The frame duration divides by the rate, and must fit its 64-bit field.
  if (!std::isfinite(frameRate) || frameRate <= 0 || 10000000.0 / frameRate > 9.0e18)
    return E_INVALIDARG;
  WM_MEDIA_TYPE* templateType = nullptr;
  HRESULT hr = GetFormatMediaType(&templateType, codecInfo, nullptr, WMMEDIATYPE_Video, codecIndex,
                                  0, vbr, passes);
  if (FAILED(hr))
    return hr;
  // The fields below are written through a WMVIDEOINFOHEADER, so a shorter format block would be
  // written past its end.
  if (templateType->cbFormat < sizeof(WMVIDEOINFOHEADER)) {
    FreeMediaTypeBlock(templateType);
    return E_UNEXPECTED;
  }
  auto* info = reinterpret_cast<WMVIDEOINFOHEADER*>(templateType->pbFormat);
  info->rcSource.right = info->rcTarget.right = static_cast<LONG>(width);
  info->rcSource.bottom = info->rcTarget.bottom = static_cast<LONG>(height);
  info->dwBitRate = bitrate;
  // The duration is in 100-nanosecond units and the 0.5 rounds to the nearest: 25 frames a second
  // give 400000, 24 give 416667.
  info->AvgTimePerFrame = static_cast<REFERENCE_TIME>(10000000.0 / frameRate + 0.5);
  info->bmiHeader.biWidth = static_cast<LONG>(width);
  info->bmiHeader.biHeight = static_cast<LONG>(height);
  hr = CopyMediaType(mediaType, templateType);
  FreeMediaTypeBlock(templateType);
  return hr;
}

// The configuration takes its language as RFC 1766 text, so the numeric locale is converted first,
// for example 0x0409 to "en-us".
HRESULT SetStreamLanguage(IWMStreamConfig* config, LCID lcid) {
  ComPtr<IMultiLanguage> multiLanguage;
  HRESULT hr = CoCreateInstance(CLSID_CMultiLanguage, nullptr,
                                CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                                IID_IMultiLanguage,
                                reinterpret_cast<void**>(multiLanguage.ReleaseAndGetAddressOf()));
  if (FAILED(hr))
    return hr;
  BSTR tag = nullptr;
  hr = multiLanguage->GetRfc1766FromLcid(lcid, &tag);
  if (FAILED(hr))
    return hr;
  ComPtr<IWMStreamConfig3> config3;
  hr = Query(config, &config3);
  if (SUCCEEDED(hr))
    hr = config3->SetLanguage(tag);
  SysFreeString(tag);
  return hr;
}

HRESULT CreateAudioStream(IWMStreamConfig** config, IWMCodecInfo3* codecInfo, IWMProfile* profile,
                          DWORD bufferWindow, DWORD codecIndex, DWORD formatIndex, BOOL vbr,
                          DWORD passes, LCID lcid) {
  if (config == nullptr)
    return E_POINTER;
  if (profile == nullptr)
    return E_INVALIDARG;
  ComPtr<IWMStreamConfig> newConfig;
  HRESULT hr = profile->CreateNewStream(WMMEDIATYPE_Audio, newConfig.ReleaseAndGetAddressOf());
  if (FAILED(hr))
    return hr;

  WM_MEDIA_TYPE* mediaType = nullptr;
  ComPtr<IWMStreamConfig> formatConfig;
  hr = GetFormatMediaType(&mediaType, codecInfo, formatConfig.ReleaseAndGetAddressOf(),
                          WMMEDIATYPE_Audio, codecIndex, formatIndex, vbr, passes);
  DWORD bitrate = 0;
  if (SUCCEEDED(hr))
    hr = formatConfig->GetBitrate(&bitrate);
  if (SUCCEEDED(hr))
    hr = newConfig->SetBitrate(bitrate);
  if (SUCCEEDED(hr))
    hr = newConfig->SetBufferWindow(bufferWindow);
  ComPtr<IWMMediaProps> props;
  if (SUCCEEDED(hr))
    hr = Query(newConfig.Get(), &props);
  if (SUCCEEDED(hr))
    hr = props->SetMediaType(mediaType);
  if (SUCCEEDED(hr)) {
    ComPtr<IWMPropertyVault> vault;
    // A stream without a property vault is accepted: the flag is then not written and the language
    // step still runs.
    if (SUCCEEDED(Query(newConfig.Get(), &vault))) {
      vault->SetProperty(g_wszVBREnabled, WMT_TYPE_BOOL, reinterpret_cast<const BYTE*>(&vbr), 4);
    }
    hr = SetStreamLanguage(newConfig.Get(), lcid);
  }
  if (SUCCEEDED(hr))
    *config = newConfig.Detach();
  FreeMediaTypeBlock(mediaType);
  return hr;
}

HRESULT CreateVideoStream(IWMStreamConfig** config, IWMCodecInfo3* codecInfo, IWMProfile* profile,
                          DWORD codecIndex, DWORD bitrate, DWORD bufferWindow, DWORD width,
                          DWORD height, double frameRate, DWORD quality, DWORD secondsPerKeyFrame,
                          BOOL vbr, DWORD vbrMode, DWORD vbrQuality, DWORD peakBitrate,
                          DWORD peakBufferWindow, LCID lcid) {
  if (config == nullptr)
    return E_POINTER;
  if (profile == nullptr)
    return E_INVALIDARG;
  if (vbrMode > 3)
    return E_FAIL;
  // Indexed by vbrMode, which the check above keeps within 0 to 3. Modes 2 and 3 both enumerate
  // the codec with two passes.
  constexpr DWORD kPassesByMode[] = {0, 1, 2, 2};
  const DWORD passes = kPassesByMode[vbrMode];

  ComPtr<IWMStreamConfig> newConfig;
  HRESULT hr = profile->CreateNewStream(WMMEDIATYPE_Video, newConfig.ReleaseAndGetAddressOf());
  if (SUCCEEDED(hr))
    hr = newConfig->SetBitrate(bitrate);
  if (SUCCEEDED(hr))
    hr = newConfig->SetBufferWindow(bufferWindow);
  WM_MEDIA_TYPE* mediaType = nullptr;
  if (SUCCEEDED(hr)) {
    hr = CreateVideoMediaType(&mediaType, codecInfo, codecIndex, frameRate, width, height, bitrate,
                              vbr, passes);
  }
  ComPtr<IWMVideoMediaProps> props;
  if (SUCCEEDED(hr))
    hr = Query(newConfig.Get(), &props);
  if (SUCCEEDED(hr))
    hr = props->SetMediaType(mediaType);
  if (SUCCEEDED(hr))
    hr = props->SetQuality(quality);
  if (SUCCEEDED(hr)) {
    // Widened to 64 bits before multiplying: 5 seconds become 50000000 units, but from 430 seconds
    // on the product no longer fits 32 bits.
    hr = props->SetMaxKeyFrameSpacing(
        static_cast<LONGLONG>(static_cast<QWORD>(secondsPerKeyFrame) * 10000000ull));
  }
  if (SUCCEEDED(hr)) {
    ComPtr<IWMPropertyVault> vault;
    if (SUCCEEDED(Query(newConfig.Get(), &vault))) {
      // Unlike in the audio stream, a property that cannot be set fails the stream; only a missing
      // vault is passed over.
      hr = SetVbrProperties(vault.Get(), vbr, vbrMode, vbrQuality, peakBitrate, peakBufferWindow);
    }
  }
  if (SUCCEEDED(hr))
    hr = SetStreamLanguage(newConfig.Get(), lcid);
  if (SUCCEEDED(hr))
    *config = newConfig.Detach();
  FreeMediaTypeBlock(mediaType);
  return hr;
}
