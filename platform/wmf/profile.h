// Profiles: the ordered list of output streams that a writer produces.
#pragma once

#include "platform/win32/com.h"
#include "platform/wmf/attributes.h"
#include "platform/wmf/stream_config.h"

struct IWMProfile : IUnknown {
  using Base = IUnknown;
  static constexpr IID iid = MakeGuid("9D09248C-BC83-43CB-882F-D2ADAD1E8797");

  virtual HRESULT GetVersion(WMT_VERSION* pdwVersion) = 0;
  // Names with a size query first: a null buffer gives the length in characters with the
  // terminator.
  virtual HRESULT GetName(WCHAR* pwszName, DWORD* pcchName) = 0;
  virtual HRESULT SetName(const WCHAR* pwszName) = 0;
  virtual HRESULT GetDescription(WCHAR* pwszDescription, DWORD* pcchDescription) = 0;
  virtual HRESULT SetDescription(const WCHAR* pwszDescription) = 0;
  virtual HRESULT GetStreamCount(DWORD* pcStreams) = 0;
  // A copy of the stream's configuration: changing it changes the profile only through
  // ReconfigStream.
  virtual HRESULT GetStream(DWORD dwStreamIndex, IWMStreamConfig** ppConfig) = 0;
  virtual HRESULT GetStreamByNumber(WORD wStreamNum, IWMStreamConfig** ppConfig) = 0;
  virtual HRESULT RemoveStream(IWMStreamConfig* pConfig) = 0;
  virtual HRESULT RemoveStreamByNumber(WORD wStreamNum) = 0;
  // Adds a copy of the configuration; refuses one without a media type or with a stream number
  // already in use (NS_E_INVALID_STREAM).
  virtual HRESULT AddStream(IWMStreamConfig* pConfig) = 0;
  // Replaces the stream of the same number with a copy of the configuration.
  virtual HRESULT ReconfigStream(IWMStreamConfig* pConfig) = 0;
  // A new configuration of that type, not yet part of the profile.
  virtual HRESULT CreateNewStream(REFGUID guidStreamType, IWMStreamConfig** ppConfig) = 0;

 protected:
  ~IWMProfile() = default;
};
constexpr IID IID_IWMProfile = IWMProfile::iid;

struct IWMProfile2 : IWMProfile {
  using Base = IWMProfile;
  static constexpr IID iid = MakeGuid("03DADB36-BBA6-48E7-A800-4B2997FAEAB9");

  // GUID_NULL for a profile built by hand.
  virtual HRESULT GetProfileID(GUID* pguidID) = 0;

 protected:
  ~IWMProfile2() = default;
};
constexpr IID IID_IWMProfile2 = IWMProfile2::iid;

struct IWMProfile3 : IWMProfile2 {
  using Base = IWMProfile2;
  static constexpr IID iid = MakeGuid("DAAD55C3-D70B-4084-8338-FF2A11641AC4");

 protected:
  ~IWMProfile3() = default;
};
constexpr IID IID_IWMProfile3 = IWMProfile3::iid;
