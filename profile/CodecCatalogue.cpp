/*
 * Obtains the codec information object and switches a codec's format enumeration between constant
 * and variable bit rate.
 */
#include "profile/CodecCatalogue.h"

HRESULT EnsureIWMCodecInfo3(IWMCodecInfo3** codecInfo) {
  if (codecInfo == nullptr)
    return E_POINTER;
  // Each successful call adds a reference, so each needs its own Release.
  if (*codecInfo != nullptr) {
    (*codecInfo)->AddRef();
    return S_OK;
  }
  IWMProfileManager* profileManager = nullptr;
  HRESULT hr = WMCreateProfileManager(&profileManager);
  if (FAILED(hr))
    return hr;
  hr = profileManager->QueryInterface(IID_IWMCodecInfo3, reinterpret_cast<void**>(codecInfo));
  // The queried interface holds its own reference, so the manager can go.
  profileManager->Release();
  return hr;
}

HRESULT ApplyVbrEnumeration(IWMCodecInfo3* codecInfo, REFGUID mediaType, DWORD codecIndex, BOOL vbr,
                            DWORD passes) {
  if (codecInfo == nullptr)
    return E_INVALIDARG;
  HRESULT hr =
      codecInfo->SetCodecEnumerationSetting(mediaType, codecIndex, g_wszVBREnabled, WMT_TYPE_BOOL,
                                            reinterpret_cast<const BYTE*>(&vbr), 4);
  // A codec without the property only has constant-bit-rate formats.
  if (FAILED(hr) && !vbr && hr == NS_E_UNSUPPORTED_PROPERTY)
    return S_OK;
  // The pass count is sent only once VBR has been accepted; for constant bit rate it is ignored.
  if (SUCCEEDED(hr) && vbr) {
    return codecInfo->SetCodecEnumerationSetting(mediaType, codecIndex, g_wszNumPasses,
                                                 WMT_TYPE_DWORD,
                                                 reinterpret_cast<const BYTE*>(&passes), 4);
  }
  return hr;
}
