// The profile manager: creates profiles and is the codec information, with the enumeration
// settings in force per (media type, codec).
#pragma once

#include <map>
#include <utility>

#include "platform/win32/com.h"
#include "platform/wmf/codec_info.h"
#include "platform/wmf/codec_table.h"
#include "platform/wmf/profile_manager.h"
#include "platform/wmf/stream_settings.h"

namespace wmf {

// One COM object serves both interfaces, so the settings made through the codec information last
// as long as the manager and are shared by everyone who holds it. Profiles it creates do not see
// them.
class ProfileManagerObject final : public ComObject<IWMProfileManager, IWMCodecInfo3> {
 public:
  HRESULT CreateEmptyProfile(WMT_VERSION dwVersion, IWMProfile** ppProfile) override;

  HRESULT GetCodecInfoCount(REFGUID guidType, DWORD* pcCodecs) override;
  // The valid format indices run from 0 to this count less one, under the codec's present VBR
  // flag.
  HRESULT GetCodecFormatCount(REFGUID guidType, DWORD dwCodecIndex, DWORD* pcFormat) override;
  HRESULT GetCodecFormat(REFGUID guidType, DWORD dwCodecIndex, DWORD dwFormatIndex,
                         IWMStreamConfig** ppIStreamConfig) override;
  HRESULT GetCodecName(REFGUID guidType, DWORD dwCodecIndex, WCHAR* wszName,
                       DWORD* pcchName) override;
  // ppIStreamConfig may be null when just the description is wanted.
  HRESULT GetCodecFormatDesc(REFGUID guidType, DWORD dwCodecIndex, DWORD dwFormatIndex,
                             IWMStreamConfig** ppIStreamConfig, WCHAR* wszDesc,
                             DWORD* pcchDesc) override;
  HRESULT GetCodecFormatProp(REFGUID guidType, DWORD dwCodecIndex, DWORD dwFormatIndex,
                             const WCHAR* pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                             DWORD* pdwSize) override;
  HRESULT GetCodecProp(REFGUID guidType, DWORD dwCodecIndex, const WCHAR* pszName,
                       WMT_ATTR_DATATYPE* pType, BYTE* pValue, DWORD* pdwSize) override;
  // Takes "_VBRENABLED" as a BOOL and the number of passes as a DWORD, each exactly four bytes.
  HRESULT SetCodecEnumerationSetting(REFGUID guidType, DWORD dwCodecIndex, const WCHAR* pszName,
                                     WMT_ATTR_DATATYPE Type, const BYTE* pValue,
                                     DWORD dwSize) override;
  HRESULT GetCodecEnumerationSetting(REFGUID guidType, DWORD dwCodecIndex, const WCHAR* pszName,
                                     WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                                     DWORD* pdwSize) override;

 private:
  struct Enumeration {
    // Selects between an audio codec's VBR and CBR format lists; for video it changes no list and
    // is just reported back.
    BOOL vbr = FALSE;
    // 1 or 2 for video, 1 for audio; it does not affect which formats are listed.
    DWORD passes = 1;
  };
  // Which codec a (type, index) pair names; both null for an unknown pair.
  struct CodecRef {
    const VideoCodec* video = nullptr;
    const AudioCodec* audio = nullptr;
    explicit operator bool() const { return video != nullptr || audio != nullptr; }
  };
  CodecRef Find(REFGUID type, DWORD index) const;
  // Creates the entry when there is none, so even a getter may change the map. The reference stays
  // valid when other entries are added, as std::map does not move its nodes.
  Enumeration& EnumerationOf(REFGUID type, DWORD index);
  // The formats of an audio codec under its enumeration settings.
  std::span<const AudioFormat> AudioFormats(REFGUID type, DWORD index);
  // Shared by GetCodecFormat and GetCodecFormatDesc, so both describe the same stream for the same
  // indices.
  HRESULT FormatSettings(REFGUID type, DWORD codecIndex, DWORD formatIndex,
                         StreamSettings* settings, std::u16string* description);

  // The key is (is video, codec index): video codec 0 and audio codec 0 have the separate keys
  // {true, 0} and {false, 0}.
  std::map<std::pair<bool, DWORD>, Enumeration> enumerations_;
};

}  // namespace wmf
