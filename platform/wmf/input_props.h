// The properties of one writer input: its uncompressed media type, and the profile stream behind
// it as IWMStreamConfig.
#pragma once

#include "platform/win32/com.h"
#include "platform/wmf/media_props.h"
#include "platform/wmf/stream_config.h"
#include "platform/wmf/stream_settings.h"

namespace wmf {

class InputProps final : public ComObject<IWMInputMediaProps, IWMStreamConfig> {
 public:
  InputProps(const StreamSettings& stream, const MediaTypeBlock& inputType)
      : stream_(stream), inputType_(inputType) {}

  // IWMMediaProps: the input's type.
  HRESULT GetType(GUID* pguidType) override;
  HRESULT GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) override;
  HRESULT SetMediaType(WM_MEDIA_TYPE* pType) override;
  // IWMInputMediaProps and IWMStreamConfig share the connection name.
  HRESULT GetConnectionName(WCHAR* pwszName, WORD* pcchName) override;
  HRESULT GetGroupName(WCHAR* pwszName, WORD* pcchName) override;
  // IWMStreamConfig: the profile stream, read-only here (the profile fixes it).
  HRESULT GetStreamType(GUID* pguidStreamType) override;
  HRESULT GetStreamNumber(WORD* pwStreamNum) override;
  HRESULT SetStreamNumber(WORD wStreamNum) override;
  HRESULT GetStreamName(WCHAR* pwszStreamName, WORD* pcchStreamName) override;
  HRESULT SetStreamName(const WCHAR* pwszStreamName) override;
  HRESULT SetConnectionName(const WCHAR* pwszInputName) override;
  HRESULT GetBitrate(DWORD* pdwBitrate) override;
  HRESULT SetBitrate(DWORD pdwBitrate) override;
  HRESULT GetBufferWindow(DWORD* pmsBufferWindow) override;
  HRESULT SetBufferWindow(DWORD msBufferWindow) override;

 private:
  StreamSettings stream_;
  MediaTypeBlock inputType_;
};

}  // namespace wmf
