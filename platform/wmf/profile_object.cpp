/*
 * Keeps a profile as a list of stream settings held by value, in the order they were added.
 * Configurations coming in are read through SettingsOf and checked before the list changes; those
 * going out are new objects made by HandOutConfiguration. The stream number identifies a stream
 * for lookup, replacement and removal, so AddStream keeps it unique and nonzero.
 */
#include "platform/wmf/profile_object.h"

#include <algorithm>
#include <new>

#include "platform/wmf/status.h"
#include "platform/wmf/stream_configuration.h"
#include "platform/wmf/wide_text.h"

namespace wmf {

// Makes a new configuration object from the settings; the codec information uses it too. If
// construction throws, the assignment does not happen and *out stays null.
HRESULT HandOutConfiguration(const StreamSettings& settings, IWMStreamConfig** out) {
  if (out == nullptr)
    return E_POINTER;
  *out = nullptr;
  try {
    *out = new StreamConfiguration(settings);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ProfileObject::GetVersion(WMT_VERSION* pdwVersion) {
  if (pdwVersion == nullptr)
    return E_POINTER;
  *pdwVersion = version_;
  return S_OK;
}

HRESULT ProfileObject::GetName(WCHAR* pwszName, DWORD* pcchName) {
  return CopyText(name_, pwszName, pcchName);
}

HRESULT ProfileObject::SetName(const WCHAR* pwszName) {
  if (pwszName == nullptr)
    return E_INVALIDARG;
  name_ = pwszName;
  return S_OK;
}

HRESULT ProfileObject::GetDescription(WCHAR* pwszDescription, DWORD* pcchDescription) {
  return CopyText(description_, pwszDescription, pcchDescription);
}

HRESULT ProfileObject::SetDescription(const WCHAR* pwszDescription) {
  if (pwszDescription == nullptr)
    return E_INVALIDARG;
  description_ = pwszDescription;
  return S_OK;
}

HRESULT ProfileObject::GetStreamCount(DWORD* pcStreams) {
  if (pcStreams == nullptr)
    return E_POINTER;
  *pcStreams = static_cast<DWORD>(streams_.size());
  return S_OK;
}

// The index is a position, not a stream number: after streams 1, 2 and 3 are added and 1 is
// removed, index 0 gives stream 2.
HRESULT ProfileObject::GetStream(DWORD dwStreamIndex, IWMStreamConfig** ppConfig) {
  if (ppConfig == nullptr)
    return E_POINTER;
  if (dwStreamIndex >= streams_.size())
    return E_INVALIDARG;
  return HandOutConfiguration(streams_[dwStreamIndex], ppConfig);
}

// Returns end() when no stream has the number. Adding or erasing a stream invalidates the
// iterator, so use it at once.
std::vector<StreamSettings>::iterator ProfileObject::FindNumber(WORD number) {
  return std::find_if(streams_.begin(), streams_.end(),
                      [number](const StreamSettings& s) { return s.number == number; });
}

HRESULT ProfileObject::GetStreamByNumber(WORD wStreamNum, IWMStreamConfig** ppConfig) {
  if (ppConfig == nullptr)
    return E_POINTER;
  auto it = FindNumber(wStreamNum);
  if (it == streams_.end())
    return NS_E_INVALID_STREAM;
  return HandOutConfiguration(*it, ppConfig);
}

// Matches by stream number alone; the other settings of pConfig are not compared, so it need not
// come from this profile.
HRESULT ProfileObject::RemoveStream(IWMStreamConfig* pConfig) {
  if (pConfig == nullptr)
    return E_POINTER;
  WORD number = 0;
  HRESULT hr = pConfig->GetStreamNumber(&number);
  if (FAILED(hr))
    return hr;
  return RemoveStreamByNumber(number);
}

HRESULT ProfileObject::RemoveStreamByNumber(WORD wStreamNum) {
  auto it = FindNumber(wStreamNum);
  if (it == streams_.end())
    return NS_E_INVALID_STREAM;
  streams_.erase(it);
  return S_OK;
}

HRESULT ProfileObject::AddStream(IWMStreamConfig* pConfig) {
  if (pConfig == nullptr)
    return E_POINTER;
  try {
    StreamSettings settings;
    HRESULT hr = SettingsOf(pConfig, &settings);
    if (FAILED(hr))
      return hr;
    // Number 0 is refused along with duplicates. All checks come before the push_back, so a
    // refused stream leaves the profile unchanged.
    if (settings.mediaType.Empty() || settings.number == 0 ||
        FindNumber(settings.number) != streams_.end())
      return NS_E_INVALID_STREAM;
    streams_.push_back(std::move(settings));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ProfileObject::ReconfigStream(IWMStreamConfig* pConfig) {
  if (pConfig == nullptr)
    return E_POINTER;
  try {
    StreamSettings settings;
    HRESULT hr = SettingsOf(pConfig, &settings);
    if (FAILED(hr))
      return hr;
    // The number is the lookup key, so this cannot renumber a stream: a copy of stream 1 changed
    // to number 2 replaces stream 2, or fails if there is none.
    auto it = FindNumber(settings.number);
    if (it == streams_.end() || settings.mediaType.Empty())
      return NS_E_INVALID_STREAM;
    *it = std::move(settings);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT ProfileObject::CreateNewStream(REFGUID guidStreamType, IWMStreamConfig** ppConfig) {
  if (ppConfig == nullptr)
    return E_POINTER;
  *ppConfig = nullptr;
  if (!(guidStreamType == WMMEDIATYPE_Audio) && !(guidStreamType == WMMEDIATYPE_Video))
    return E_INVALIDARG;
  StreamSettings settings;
  // Just the type is filled in; the caller must supply a media type and a free, nonzero number
  // before AddStream accepts the configuration.
  settings.type = guidStreamType;
  return HandOutConfiguration(settings, ppConfig);
}

HRESULT ProfileObject::GetProfileID(GUID* pguidID) {
  if (pguidID == nullptr)
    return E_POINTER;
  *pguidID = GUID_NULL;
  return S_OK;
}

}  // namespace wmf
