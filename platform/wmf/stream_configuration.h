// The stream configuration object: IWMStreamConfig3 with its media properties and property vault
// over one StreamSettings value.
#pragma once

#include "platform/win32/com.h"
#include "platform/wmf/media_props.h"
#include "platform/wmf/property_vault.h"
#include "platform/wmf/stream_config.h"
#include "platform/wmf/stream_settings.h"

namespace wmf {

// Lets the runtime's objects read a configuration's settings, whoever created it.
struct IStreamSettings : IUnknown {
  using Base = IUnknown;
  static constexpr IID iid = MakeGuid("1652107E-A3E9-428C-B316-60FCF7D612A7");
  virtual const StreamSettings& Settings() const = 0;

 protected:
  ~IStreamSettings() = default;
};

// The settings behind any configuration of this runtime, or E_INVALIDARG for a foreign one.
HRESULT SettingsOf(IUnknown* config, StreamSettings* out);

class StreamConfiguration final
    : public ComObject<IWMStreamConfig3, IWMVideoMediaProps, IWMPropertyVault, IStreamSettings> {
 public:
  explicit StreamConfiguration(StreamSettings settings) : settings_(std::move(settings)) {}

  // Audio streams do not answer for IWMVideoMediaProps.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;

  const StreamSettings& Settings() const override { return settings_; }

  // IWMStreamConfig
  HRESULT GetStreamType(GUID* pguidStreamType) override;
  HRESULT GetStreamNumber(WORD* pwStreamNum) override;
  HRESULT SetStreamNumber(WORD wStreamNum) override;
  HRESULT GetStreamName(WCHAR* pwszStreamName, WORD* pcchStreamName) override;
  HRESULT SetStreamName(const WCHAR* pwszStreamName) override;
  HRESULT GetConnectionName(WCHAR* pwszInputName, WORD* pcchInputName) override;
  HRESULT SetConnectionName(const WCHAR* pwszInputName) override;
  HRESULT GetBitrate(DWORD* pdwBitrate) override;
  HRESULT SetBitrate(DWORD pdwBitrate) override;
  HRESULT GetBufferWindow(DWORD* pmsBufferWindow) override;
  HRESULT SetBufferWindow(DWORD msBufferWindow) override;
  // IWMStreamConfig3
  HRESULT GetLanguage(WCHAR* pwszLanguageString, WORD* pcchLanguageStringLength) override;
  HRESULT SetLanguage(const WCHAR* pwszLanguageString) override;
  // IWMMediaProps
  HRESULT GetType(GUID* pguidType) override;
  HRESULT GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) override;
  HRESULT SetMediaType(WM_MEDIA_TYPE* pType) override;
  // IWMVideoMediaProps
  HRESULT GetMaxKeyFrameSpacing(LONGLONG* pllTime) override;
  HRESULT SetMaxKeyFrameSpacing(LONGLONG llTime) override;
  HRESULT GetQuality(DWORD* pdwQuality) override;
  HRESULT SetQuality(DWORD dwQuality) override;
  // IWMPropertyVault
  HRESULT GetPropertyCount(DWORD* pdwCount) override;
  HRESULT GetPropertyByName(const WCHAR* pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                            DWORD* pdwSize) override;
  HRESULT SetProperty(const WCHAR* pszName, WMT_ATTR_DATATYPE pType, const BYTE* pValue,
                      DWORD dwSize) override;
  HRESULT GetPropertyByIndex(DWORD dwIndex, WCHAR* pszName, DWORD* pdwNameLen,
                             WMT_ATTR_DATATYPE* pType, BYTE* pValue, DWORD* pdwSize) override;
  HRESULT CopyPropertiesFrom(IWMPropertyVault* pIWMPropertyVault) override;
  HRESULT Clear() override;

 private:
  StreamSettings settings_;
};

// Media type queries and changes shared with the writer's input properties.
HRESULT AnswerMediaType(const MediaTypeBlock& block, WM_MEDIA_TYPE* type, DWORD* size);
HRESULT TakeMediaType(const WM_MEDIA_TYPE* type, MediaTypeBlock* block);

}  // namespace wmf
