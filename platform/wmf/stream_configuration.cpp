/*
 * Implements a stream configuration as a set of COM interfaces over one StreamSettings value,
 * which the getters read and the setters check and change. Other objects get at that value through
 * SettingsOf, which copies it out by way of the internal IStreamSettings interface. The media type
 * helpers hold the query and change rules in one place for use outside this class too. Nothing
 * here locks the settings.
 */
#include "platform/wmf/stream_configuration.h"

#include "platform/wmf/status.h"
#include "platform/wmf/wide_text.h"

namespace wmf {

// Only an object that answers for IStreamSettings is accepted, which is how a foreign
// configuration is told apart. The result is a copy, so later changes to the configuration do not
// reach it.
HRESULT SettingsOf(IUnknown* config, StreamSettings* out) {
  if (config == nullptr)
    return E_POINTER;
  IStreamSettings* source = nullptr;
  if (FAILED(config->QueryInterface(IStreamSettings::iid, reinterpret_cast<void**>(&source))))
    return E_INVALIDARG;
  *out = source->Settings();
  // Settings() returns a reference into the object, so the copy has to be made before this
  // reference is given up.
  source->Release();
  return S_OK;
}

// Callers ask twice: with a null type to learn the size, then with a buffer of at least that size.
// An empty block is refused even for the size query, and a refusal leaves *size as it was.
HRESULT AnswerMediaType(const MediaTypeBlock& block, WM_MEDIA_TYPE* type, DWORD* size) {
  if (size == nullptr)
    return E_POINTER;
  if (block.Empty())
    return NS_E_INVALID_REQUEST;
  if (type == nullptr) {
    *size = block.Size();
    return S_OK;
  }
  if (*size < block.Size())
    return E_INVALIDARG;
  block.CopyTo(type);
  *size = block.Size();
  return S_OK;
}

HRESULT TakeMediaType(const WM_MEDIA_TYPE* type, MediaTypeBlock* block) {
  if (type == nullptr)
    return E_POINTER;
  // A format length without a format pointer is refused before the block is built, so the old
  // block stays in place on failure.
  if (type->cbFormat > 0 && type->pbFormat == nullptr)
    return E_INVALIDARG;
  *block = MediaTypeBlock(*type);
  return S_OK;
}

HRESULT StreamConfiguration::QueryInterface(REFIID riid, void** ppv) {
  // This test must come before the base class, whose interface list includes IWMVideoMediaProps
  // for audio streams as well. As COM requires, the out pointer is cleared on refusal.
  if (riid == IWMVideoMediaProps::iid && !(settings_.type == WMMEDIATYPE_Video)) {
    if (ppv == nullptr)
      return E_POINTER;
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  return ComObject::QueryInterface(riid, ppv);
}

HRESULT StreamConfiguration::GetStreamType(GUID* pguidStreamType) {
  if (pguidStreamType == nullptr)
    return E_POINTER;
  *pguidStreamType = settings_.type;
  return S_OK;
}

HRESULT StreamConfiguration::GetStreamNumber(WORD* pwStreamNum) {
  if (pwStreamNum == nullptr)
    return E_POINTER;
  *pwStreamNum = settings_.number;
  return S_OK;
}

// Only the range is checked: 1 and 63 pass, 0 and 64 do not. This object does not know the numbers
// of other streams, so it cannot detect a duplicate.
HRESULT StreamConfiguration::SetStreamNumber(WORD wStreamNum) {
  // ASF stream numbers take 7 bits.
  if (wStreamNum < 1 || wStreamNum > 63)
    return E_INVALIDARG;
  settings_.number = wStreamNum;
  return S_OK;
}

HRESULT StreamConfiguration::GetStreamName(WCHAR* pwszStreamName, WORD* pcchStreamName) {
  return CopyText(settings_.name, pwszStreamName, pcchStreamName);
}

// Null is refused, but an empty string is accepted and clears the name.
HRESULT StreamConfiguration::SetStreamName(const WCHAR* pwszStreamName) {
  if (pwszStreamName == nullptr)
    return E_INVALIDARG;
  settings_.name = pwszStreamName;
  return S_OK;
}

HRESULT StreamConfiguration::GetConnectionName(WCHAR* pwszInputName, WORD* pcchInputName) {
  return CopyText(settings_.connectionName, pwszInputName, pcchInputName);
}

HRESULT StreamConfiguration::SetConnectionName(const WCHAR* pwszInputName) {
  if (pwszInputName == nullptr)
    return E_INVALIDARG;
  settings_.connectionName = pwszInputName;
  return S_OK;
}

HRESULT StreamConfiguration::GetBitrate(DWORD* pdwBitrate) {
  if (pdwBitrate == nullptr)
    return E_POINTER;
  *pdwBitrate = settings_.bitrate;
  return S_OK;
}

HRESULT StreamConfiguration::SetBitrate(DWORD pdwBitrate) {
  settings_.bitrate = pdwBitrate;
  return S_OK;
}

HRESULT StreamConfiguration::GetBufferWindow(DWORD* pmsBufferWindow) {
  if (pmsBufferWindow == nullptr)
    return E_POINTER;
  *pmsBufferWindow = settings_.bufferWindow;
  return S_OK;
}

HRESULT StreamConfiguration::SetBufferWindow(DWORD msBufferWindow) {
  settings_.bufferWindow = msBufferWindow;
  return S_OK;
}

HRESULT StreamConfiguration::GetLanguage(WCHAR* pwszLanguageString,
                                         WORD* pcchLanguageStringLength) {
  return CopyText(settings_.language, pwszLanguageString, pcchLanguageStringLength);
}

// Unlike the name setters, this one does not refuse null but leaves it to TextOf. The tag's form
// is not checked here.
HRESULT StreamConfiguration::SetLanguage(const WCHAR* pwszLanguageString) {
  settings_.language = TextOf(pwszLanguageString);
  return S_OK;
}

// The answer is the stream's own type, so it is available even before a media type has been set.
HRESULT StreamConfiguration::GetType(GUID* pguidType) {
  return GetStreamType(pguidType);
}

HRESULT StreamConfiguration::GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) {
  return AnswerMediaType(settings_.mediaType, pType, pcbType);
}

HRESULT StreamConfiguration::SetMediaType(WM_MEDIA_TYPE* pType) {
  // The major type must match the stream's type, which no setter changes, so a video stream cannot
  // take an audio format. Null skips this test and gets E_POINTER from TakeMediaType.
  if (pType != nullptr && !(pType->majortype == settings_.type))
    return E_INVALIDARG;
  return TakeMediaType(pType, &settings_.mediaType);
}

HRESULT StreamConfiguration::GetMaxKeyFrameSpacing(LONGLONG* pllTime) {
  if (pllTime == nullptr)
    return E_POINTER;
  *pllTime = settings_.maxKeyFrameSpacing;
  return S_OK;
}

HRESULT StreamConfiguration::SetMaxKeyFrameSpacing(LONGLONG llTime) {
  if (llTime < 0)
    return E_INVALIDARG;
  settings_.maxKeyFrameSpacing = llTime;
  return S_OK;
}

HRESULT StreamConfiguration::GetQuality(DWORD* pdwQuality) {
  if (pdwQuality == nullptr)
    return E_POINTER;
  *pdwQuality = settings_.quality;
  return S_OK;
}

HRESULT StreamConfiguration::SetQuality(DWORD dwQuality) {
  // Both 0 and 100 are accepted.
  if (dwQuality > 100)
    return E_INVALIDARG;
  settings_.quality = dwQuality;
  return S_OK;
}

HRESULT StreamConfiguration::GetPropertyCount(DWORD* pdwCount) {
  if (pdwCount == nullptr)
    return E_POINTER;
  *pdwCount = static_cast<DWORD>(settings_.properties.All().size());
  return S_OK;
}

HRESULT StreamConfiguration::GetPropertyByName(const WCHAR* pszName, WMT_ATTR_DATATYPE* pType,
                                               BYTE* pValue, DWORD* pdwSize) {
  if (pszName == nullptr)
    return E_INVALIDARG;
  const Property* property = settings_.properties.Find(pszName);
  // An absent property has its own status, so callers can tell it from a bad argument or a short
  // buffer, both E_INVALIDARG.
  if (property == nullptr)
    return NS_E_UNSUPPORTED_PROPERTY;
  return PropertyStore::Answer(*property, pType, pValue, pdwSize);
}

HRESULT StreamConfiguration::SetProperty(const WCHAR* pszName, WMT_ATTR_DATATYPE pType,
                                         const BYTE* pValue, DWORD dwSize) {
  return settings_.properties.Set(pszName, pType, pValue, dwSize);
}

// Indexes follow the order in which names were first set, and Clear voids them. The name is
// answered before the value, so if the name fails, the type, value and value size are left
// untouched.
HRESULT StreamConfiguration::GetPropertyByIndex(DWORD dwIndex, WCHAR* pszName, DWORD* pdwNameLen,
                                                WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                                                DWORD* pdwSize) {
  const auto& all = settings_.properties.All();
  if (dwIndex >= all.size())
    return E_INVALIDARG;
  HRESULT hr = CopyText(all[dwIndex].name, pszName, pdwNameLen);
  if (FAILED(hr))
    return hr;
  return PropertyStore::Answer(all[dwIndex], pType, pValue, pdwSize);
}

// Merges rather than replaces: properties of the same name are overwritten, new ones are added and
// the others stay. The loop reads a separate copy, so passing this object's own vault does not
// change the list being walked.
HRESULT StreamConfiguration::CopyPropertiesFrom(IWMPropertyVault* pIWMPropertyVault) {
  StreamSettings other;
  HRESULT hr = SettingsOf(pIWMPropertyVault, &other);
  if (FAILED(hr))
    return hr;
  for (const Property& property : other.properties.All()) {
    // The result needs no test, since these values already passed the same checks when the source
    // stored them. An empty binary value may have a null data pointer, which Set accepts with size
    // 0.
    settings_.properties.Set(property.name.c_str(), property.type, property.value.data(),
                             static_cast<DWORD>(property.value.size()));
  }
  return S_OK;
}

// Empties only the property list; names, bit rate, media type and the other settings stay.
HRESULT StreamConfiguration::Clear() {
  settings_.properties.Clear();
  return S_OK;
}

}  // namespace wmf
