/*
 * Lists the available codecs and their formats, and turns a chosen format into a stream
 * configuration that a profile can take. Codec queries first resolve their (type, index) pair
 * through Find and refuse an unknown one. For audio, the VBR flag kept per codec selects which
 * format list is counted and indexed, so a caller sets it before counting, and a format index
 * holds only while the flag stays the same. FormatSettings does the shared work of GetCodecFormat
 * and GetCodecFormatDesc.
 */
#include "platform/wmf/profile_manager_object.h"

#include <cstring>
#include <new>
#include <string>

#include "platform/wmf/log.h"
#include "platform/wmf/profile_object.h"
#include "platform/wmf/status.h"
#include "platform/wmf/wide_text.h"

namespace wmf {
namespace {

// Widens char by char, which is right for ASCII alone; here it gets the digits from
// std::to_string.
std::u16string Ascii(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

// "Windows Media Video 8, 500 kbps" for the one template of a video codec.
std::u16string VideoFormatDescription(const VideoCodec& codec) {
  // Integer division: a bitrate that is not a multiple of 1000 shows its whole kilobits, the rest
  // dropped.
  return std::u16string(codec.name) + u", " + Ascii(std::to_string(kVideoTemplateBitrate / 1000)) +
         u" kbps";
}

// Reads a four-byte setting, BOOL or DWORD. A wrong type, a null value or another size is refused
// before out is touched.
HRESULT ReadSetting(WMT_ATTR_DATATYPE expected, WMT_ATTR_DATATYPE type, const BYTE* value,
                    DWORD size, DWORD* out) {
  if (type != expected || value == nullptr || size != 4)
    return E_INVALIDARG;
  // Copied bytewise because a caller's BYTE pointer need not be aligned for a DWORD.
  std::memcpy(out, value, 4);
  return S_OK;
}

// Wraps the value in a nameless four-byte property, so that PropertyStore::Answer fills the
// caller's type, value and size as it does for stored properties.
HRESULT AnswerDword(WMT_ATTR_DATATYPE type, DWORD value, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                    DWORD* pdwSize) {
  Property property{u"", type, std::vector<BYTE>(4)};
  std::memcpy(property.value.data(), &value, 4);
  return PropertyStore::Answer(property, pType, pValue, pdwSize);
}

}  // namespace

HRESULT ProfileManagerObject::CreateEmptyProfile(WMT_VERSION dwVersion, IWMProfile** ppProfile) {
  if (ppProfile == nullptr)
    return E_POINTER;
  *ppProfile = nullptr;
  if (dwVersion != WMT_VER_9_0)
    return E_INVALIDARG;
  *ppProfile = new (std::nothrow) ProfileObject(dwVersion);
  return *ppProfile != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The two type tests exclude each other, so at most one pointer is set. Callers rely on this: once
// the reference tests true, a null video means that audio is valid.
ProfileManagerObject::CodecRef ProfileManagerObject::Find(REFGUID type, DWORD index) const {
  CodecRef ref;
  if (type == WMMEDIATYPE_Video && index < AvailableVideoCodecs().size())
    ref.video = AvailableVideoCodecs()[index];
  if (type == WMMEDIATYPE_Audio && index < AvailableAudioCodecs().size())
    ref.audio = AvailableAudioCodecs()[index];
  return ref;
}

// The first use of a pair inserts an entry with the defaults. The key tells video from everything
// else, so callers check the pair with Find first; an unchecked type would land among the audio
// entries.
ProfileManagerObject::Enumeration& ProfileManagerObject::EnumerationOf(REFGUID type, DWORD index) {
  return enumerations_[{type == WMMEDIATYPE_Video, index}];
}

// The pair must name an audio codec, as the result of Find is used without a null check; both
// callers have ruled out video and unknown pairs before.
std::span<const AudioFormat> ProfileManagerObject::AudioFormats(REFGUID type, DWORD index) {
  const AudioCodec* codec = Find(type, index).audio;
  return EnumerationOf(type, index).vbr ? codec->vbrFormats : codec->cbrFormats;
}

HRESULT ProfileManagerObject::GetCodecInfoCount(REFGUID guidType, DWORD* pcCodecs) {
  if (pcCodecs == nullptr)
    return E_POINTER;
  if (guidType == WMMEDIATYPE_Video)
    *pcCodecs = static_cast<DWORD>(AvailableVideoCodecs().size());
  else if (guidType == WMMEDIATYPE_Audio)
    *pcCodecs = static_cast<DWORD>(AvailableAudioCodecs().size());
  else
    return E_INVALIDARG;
  return S_OK;
}

// A video codec has its one template whatever its settings. An audio count follows the VBR flag,
// so it can change after SetCodecEnumerationSetting.
HRESULT ProfileManagerObject::GetCodecFormatCount(REFGUID guidType, DWORD dwCodecIndex,
                                                  DWORD* pcFormat) {
  if (pcFormat == nullptr)
    return E_POINTER;
  CodecRef codec = Find(guidType, dwCodecIndex);
  if (!codec)
    return E_INVALIDARG;
  *pcFormat =
      codec.video != nullptr ? 1 : static_cast<DWORD>(AudioFormats(guidType, dwCodecIndex).size());
  return S_OK;
}

// Fills settings and description for one format. The type and buffer window are written before the
// format index is checked, so after a failure the outputs may be half filled and callers must drop
// them. No stream number is set here.
HRESULT ProfileManagerObject::FormatSettings(REFGUID type, DWORD codecIndex, DWORD formatIndex,
                                             StreamSettings* settings,
                                             std::u16string* description) {
  CodecRef codec = Find(type, codecIndex);
  if (!codec)
    return E_INVALIDARG;
  settings->type = type;
  settings->bufferWindow = 3000;
  if (codec.video != nullptr) {
    if (formatIndex != 0)
      return E_INVALIDARG;
    settings->mediaType = VideoTemplate(*codec.video);
    settings->bitrate = kVideoTemplateBitrate;
    *description = VideoFormatDescription(*codec.video);
    return S_OK;
  }
  auto formats = AudioFormats(type, codecIndex);
  // The index is measured against the list in force now: with 3 CBR and 5 VBR formats, index 4 is
  // valid while VBR is on and refused while it is off.
  if (formatIndex >= formats.size())
    return E_INVALIDARG;
  const AudioFormat& format = formats[formatIndex];
  settings->mediaType = AudioFormatType(*codec.audio, format);
  settings->bitrate = format.bitrate;
  *description = AudioFormatDescription(format);
  return S_OK;
}

HRESULT ProfileManagerObject::GetCodecFormat(REFGUID guidType, DWORD dwCodecIndex,
                                             DWORD dwFormatIndex,
                                             IWMStreamConfig** ppIStreamConfig) {
  if (ppIStreamConfig == nullptr)
    return E_POINTER;
  *ppIStreamConfig = nullptr;
  // Building the settings and the text allocates memory. The exception is turned into a result
  // code here because none may cross a COM interface.
  try {
    StreamSettings settings;
    std::u16string description;
    HRESULT hr = FormatSettings(guidType, dwCodecIndex, dwFormatIndex, &settings, &description);
    if (FAILED(hr))
      return hr;
    return HandOutConfiguration(settings, ppIStreamConfig);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT ProfileManagerObject::GetCodecName(REFGUID guidType, DWORD dwCodecIndex, WCHAR* wszName,
                                           DWORD* pcchName) {
  CodecRef codec = Find(guidType, dwCodecIndex);
  if (!codec)
    return E_INVALIDARG;
  return CopyText(codec.video != nullptr ? codec.video->name : codec.audio->name, wszName,
                  pcchName);
}

// The configuration is optional: with a null ppIStreamConfig the caller gets just the text.
HRESULT ProfileManagerObject::GetCodecFormatDesc(REFGUID guidType, DWORD dwCodecIndex,
                                                 DWORD dwFormatIndex,
                                                 IWMStreamConfig** ppIStreamConfig, WCHAR* wszDesc,
                                                 DWORD* pcchDesc) {
  try {
    StreamSettings settings;
    std::u16string description;
    HRESULT hr = FormatSettings(guidType, dwCodecIndex, dwFormatIndex, &settings, &description);
    if (FAILED(hr))
      return hr;
    // The text goes first, so that a failed copy creates no configuration the caller would have to
    // release.
    hr = CopyText(description, wszDesc, pcchDesc);
    if (FAILED(hr) || ppIStreamConfig == nullptr)
      return hr;
    return HandOutConfiguration(settings, ppIStreamConfig);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT ProfileManagerObject::GetCodecFormatProp(REFGUID guidType, DWORD dwCodecIndex,
                                                 DWORD dwFormatIndex, const WCHAR* pszName,
                                                 WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                                                 DWORD* pdwSize) {
  CodecRef codec = Find(guidType, dwCodecIndex);
  DWORD count = 0;
  // The order matters: the codec and the name are checked before use, and count is filled before
  // dwFormatIndex is compared with it.
  if (!codec || pszName == nullptr || FAILED(GetCodecFormatCount(guidType, dwCodecIndex, &count)) ||
      dwFormatIndex >= count)
    return E_INVALIDARG;
  // A format is VBR exactly when it was listed under "_VBRENABLED".
  if (std::u16string_view(pszName) == g_wszVBREnabled)
    return AnswerDword(WMT_TYPE_BOOL, EnumerationOf(guidType, dwCodecIndex).vbr, pType, pValue,
                       pdwSize);
  return NS_E_UNSUPPORTED_PROPERTY;
}

HRESULT ProfileManagerObject::GetCodecProp(REFGUID guidType, DWORD dwCodecIndex,
                                           const WCHAR* pszName, WMT_ATTR_DATATYPE* pType,
                                           BYTE* pValue, DWORD* pdwSize) {
  CodecRef codec = Find(guidType, dwCodecIndex);
  if (!codec || pszName == nullptr)
    return E_INVALIDARG;
  // The complexity limit exists for video codecs; an audio codec gets the same answer as for an
  // unknown name.
  if (codec.video != nullptr && std::u16string_view(pszName) == g_wszComplexityMax)
    return AnswerDword(WMT_TYPE_DWORD, kMaxComplexity, pType, pValue, pdwSize);
  return NS_E_UNSUPPORTED_PROPERTY;
}

// Checks the pair, then whether the codec has the setting, then the value; a refused call leaves
// the stored settings as they were. Turning VBR on or off swaps an audio codec's format list, so
// counts and indices obtained earlier must be fetched again.
HRESULT ProfileManagerObject::SetCodecEnumerationSetting(REFGUID guidType, DWORD dwCodecIndex,
                                                         const WCHAR* pszName,
                                                         WMT_ATTR_DATATYPE Type, const BYTE* pValue,
                                                         DWORD dwSize) {
  CodecRef codec = Find(guidType, dwCodecIndex);
  if (!codec || pszName == nullptr)
    return E_INVALIDARG;
  const std::u16string_view name(pszName);
  // An audio codec without VBR formats has neither setting: even turning VBR off or asking for one
  // pass is refused as unsupported.
  const bool vbrCapable = codec.video != nullptr || !codec.audio->vbrFormats.empty();
  if ((name != g_wszVBREnabled && name != g_wszNumPasses) || !vbrCapable)
    return NS_E_UNSUPPORTED_PROPERTY;
  DWORD value = 0;
  HRESULT hr = ReadSetting(name == g_wszVBREnabled ? WMT_TYPE_BOOL : WMT_TYPE_DWORD, Type, pValue,
                           dwSize, &value);
  if (FAILED(hr))
    return hr;
  Enumeration& enumeration = EnumerationOf(guidType, dwCodecIndex);
  if (name == g_wszVBREnabled) {
    // Reduced to TRUE or FALSE because the getters hand this value back: a caller that sets 5
    // reads 1.
    enumeration.vbr = value != 0 ? TRUE : FALSE;
    return S_OK;
  }
  // Video codecs run FFmpeg's two passes; MP3 only ever encodes in one.
  const DWORD maxPasses = codec.video != nullptr ? 2 : 1;
  // Zero passes are refused for both kinds; 2 is accepted for video and refused for audio.
  if (value < 1 || value > maxPasses)
    return NS_E_INVALID_NUM_PASSES;
  enumeration.passes = value;
  return S_OK;
}

// Supports the same names and codecs as the setter. A setting that was never set reads as its
// default: VBR off, one pass.
HRESULT ProfileManagerObject::GetCodecEnumerationSetting(REFGUID guidType, DWORD dwCodecIndex,
                                                         const WCHAR* pszName,
                                                         WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                                                         DWORD* pdwSize) {
  CodecRef codec = Find(guidType, dwCodecIndex);
  if (!codec || pszName == nullptr)
    return E_INVALIDARG;
  const std::u16string_view name(pszName);
  const bool vbrCapable = codec.video != nullptr || !codec.audio->vbrFormats.empty();
  if ((name != g_wszVBREnabled && name != g_wszNumPasses) || !vbrCapable)
    return NS_E_UNSUPPORTED_PROPERTY;
  const Enumeration& enumeration = EnumerationOf(guidType, dwCodecIndex);
  if (name == g_wszVBREnabled)
    return AnswerDword(WMT_TYPE_BOOL, static_cast<DWORD>(enumeration.vbr), pType, pValue, pdwSize);
  return AnswerDword(WMT_TYPE_DWORD, enumeration.passes, pType, pValue, pdwSize);
}

}  // namespace wmf

HRESULT WMCreateProfileManager(IWMProfileManager** ppProfileManager) {
  if (ppProfileManager == nullptr)
    return E_POINTER;
  wmf::InstallFfmpegLog();
  *ppProfileManager = new (std::nothrow) wmf::ProfileManagerObject();
  // The nothrow new yields null when memory runs out, so the caller's pointer is null whenever
  // this fails.
  return *ppProfileManager != nullptr ? S_OK : E_OUTOFMEMORY;
}
