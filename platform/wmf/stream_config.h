// Stream configurations: one output stream of a profile (number, names, bit rate, buffer window,
// language). The objects also answer QueryInterface for IWMMediaProps, IWMVideoMediaProps (video)
// and IWMPropertyVault.
#pragma once

#include "platform/win32/com.h"

struct IWMStreamConfig : IUnknown {
  using Base = IUnknown;
  static constexpr IID iid = MakeGuid("96406BDC-2B2B-11D3-B36B-00C04F6108FF");

  // WMMEDIATYPE_Audio or WMMEDIATYPE_Video.
  virtual HRESULT GetStreamType(GUID* pguidStreamType) = 0;
  // 1 to 63.
  virtual HRESULT GetStreamNumber(WORD* pwStreamNum) = 0;
  virtual HRESULT SetStreamNumber(WORD wStreamNum) = 0;
  // Names with a size query first: a null buffer gives the length in characters with the
  // terminator; a shorter buffer is refused with E_INVALIDARG.
  virtual HRESULT GetStreamName(WCHAR* pwszStreamName, WORD* pcchStreamName) = 0;
  virtual HRESULT SetStreamName(const WCHAR* pwszStreamName) = 0;
  virtual HRESULT GetConnectionName(WCHAR* pwszInputName, WORD* pcchInputName) = 0;
  virtual HRESULT SetConnectionName(const WCHAR* pwszInputName) = 0;
  // Bits per second.
  virtual HRESULT GetBitrate(DWORD* pdwBitrate) = 0;
  virtual HRESULT SetBitrate(DWORD pdwBitrate) = 0;
  // Milliseconds.
  virtual HRESULT GetBufferWindow(DWORD* pmsBufferWindow) = 0;
  virtual HRESULT SetBufferWindow(DWORD msBufferWindow) = 0;

 protected:
  ~IWMStreamConfig() = default;
};
constexpr IID IID_IWMStreamConfig = IWMStreamConfig::iid;

struct IWMStreamConfig2 : IWMStreamConfig {
  using Base = IWMStreamConfig;
  static constexpr IID iid = MakeGuid("AD07C1D6-8630-4187-A0E4-EDA9B2CE4D46");

 protected:
  ~IWMStreamConfig2() = default;
};
constexpr IID IID_IWMStreamConfig2 = IWMStreamConfig2::iid;

struct IWMStreamConfig3 : IWMStreamConfig2 {
  using Base = IWMStreamConfig2;
  static constexpr IID iid = MakeGuid("A7C4F1D5-F7D5-4D69-8F3D-F4E89B2D16E5");

  // An RFC 1766 tag such as "en-us"; the file stores the language of its primary tag.
  virtual HRESULT GetLanguage(WCHAR* pwszLanguageString, WORD* pcchLanguageStringLength) = 0;
  virtual HRESULT SetLanguage(const WCHAR* pwszLanguageString) = 0;

 protected:
  ~IWMStreamConfig3() = default;
};
constexpr IID IID_IWMStreamConfig3 = IWMStreamConfig3::iid;
