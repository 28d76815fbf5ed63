// The profile object: a name, a description and the ordered stream settings.
#pragma once

#include <vector>

#include "platform/win32/com.h"
#include "platform/wmf/profile.h"
#include "platform/wmf/stream_settings.h"

namespace wmf {

// Lets the writer read the streams of a profile of this runtime.
struct IProfileStreams : IUnknown {
  using Base = IUnknown;
  static constexpr IID iid = MakeGuid("F49D87CF-24AF-4F4F-A7E2-8D129524E13D");
  virtual const std::vector<StreamSettings>& Streams() const = 0;

 protected:
  ~IProfileStreams() = default;
};

class ProfileObject final : public ComObject<IWMProfile3, IProfileStreams> {
 public:
  explicit ProfileObject(WMT_VERSION version) : version_(version) {}

  const std::vector<StreamSettings>& Streams() const override { return streams_; }

  HRESULT GetVersion(WMT_VERSION* pdwVersion) override;
  HRESULT GetName(WCHAR* pwszName, DWORD* pcchName) override;
  HRESULT SetName(const WCHAR* pwszName) override;
  HRESULT GetDescription(WCHAR* pwszDescription, DWORD* pcchDescription) override;
  HRESULT SetDescription(const WCHAR* pwszDescription) override;
  HRESULT GetStreamCount(DWORD* pcStreams) override;
  HRESULT GetStream(DWORD dwStreamIndex, IWMStreamConfig** ppConfig) override;
  HRESULT GetStreamByNumber(WORD wStreamNum, IWMStreamConfig** ppConfig) override;
  HRESULT RemoveStream(IWMStreamConfig* pConfig) override;
  HRESULT RemoveStreamByNumber(WORD wStreamNum) override;
  HRESULT AddStream(IWMStreamConfig* pConfig) override;
  HRESULT ReconfigStream(IWMStreamConfig* pConfig) override;
  HRESULT CreateNewStream(REFGUID guidStreamType, IWMStreamConfig** ppConfig) override;
  HRESULT GetProfileID(GUID* pguidID) override;

 private:
  std::vector<StreamSettings>::iterator FindNumber(WORD number);

  WMT_VERSION version_;
  std::u16string name_;
  std::u16string description_;
  std::vector<StreamSettings> streams_;
};

// A new configuration object holding a copy of settings, for the caller.
HRESULT HandOutConfiguration(const StreamSettings& settings, IWMStreamConfig** out);

}  // namespace wmf
