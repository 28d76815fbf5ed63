// Codec information: the codecs this runtime can write, per media type, and their formats.
// Codecs and formats are indexed from 0. An enumeration setting ("_VBRENABLED", "_PASSESUSED")
// stays in force for its (media type, codec) pair and decides which formats are listed.
#pragma once

#include "platform/win32/com.h"
#include "platform/wmf/attributes.h"
#include "platform/wmf/stream_config.h"

struct IWMCodecInfo : IUnknown {
  using Base = IUnknown;
  static constexpr IID iid = MakeGuid("4431BA96-C017-483F-B979-E7752CA0E43D");

  virtual HRESULT GetCodecInfoCount(REFGUID guidType, DWORD* pcCodecs) = 0;
  virtual HRESULT GetCodecFormatCount(REFGUID guidType, DWORD dwCodecIndex, DWORD* pcFormat) = 0;
  // A new stream configuration holding the format's media type and bit rate.
  virtual HRESULT GetCodecFormat(REFGUID guidType, DWORD dwCodecIndex, DWORD dwFormatIndex,
                                 IWMStreamConfig** ppIStreamConfig) = 0;

 protected:
  ~IWMCodecInfo() = default;
};
constexpr IID IID_IWMCodecInfo = IWMCodecInfo::iid;

struct IWMCodecInfo2 : IWMCodecInfo {
  using Base = IWMCodecInfo;
  static constexpr IID iid = MakeGuid("3D741EC6-E9E1-4EA5-B9BD-95F41F67262F");

  // Texts with a size query first: a null buffer gives the length in characters with the
  // terminator; a shorter buffer is refused with E_INVALIDARG.
  virtual HRESULT GetCodecName(REFGUID guidType, DWORD dwCodecIndex, WCHAR* wszName,
                               DWORD* pcchName) = 0;
  // ppIStreamConfig may be null; otherwise it receives the format as GetCodecFormat gives it.
  virtual HRESULT GetCodecFormatDesc(REFGUID guidType, DWORD dwCodecIndex, DWORD dwFormatIndex,
                                     IWMStreamConfig** ppIStreamConfig, WCHAR* wszDesc,
                                     DWORD* pcchDesc) = 0;

 protected:
  ~IWMCodecInfo2() = default;
};
constexpr IID IID_IWMCodecInfo2 = IWMCodecInfo2::iid;

struct IWMCodecInfo3 : IWMCodecInfo2 {
  using Base = IWMCodecInfo2;
  static constexpr IID iid = MakeGuid("4F578F10-F5AE-4C34-90CB-CBD48D26CE87");

  // Values with a size query first: a null pValue gives the size in *pdwSize.
  virtual HRESULT GetCodecFormatProp(REFGUID guidType, DWORD dwCodecIndex, DWORD dwFormatIndex,
                                     const WCHAR* pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                                     DWORD* pdwSize) = 0;
  // "_COMPLEXITYEXMAX" (DWORD) for video codecs; NS_E_UNSUPPORTED_PROPERTY for a name the
  // codec does not have.
  virtual HRESULT GetCodecProp(REFGUID guidType, DWORD dwCodecIndex, const WCHAR* pszName,
                               WMT_ATTR_DATATYPE* pType, BYTE* pValue, DWORD* pdwSize) = 0;
  // "_VBRENABLED" (BOOL) and "_PASSESUSED" (DWORD). NS_E_UNSUPPORTED_PROPERTY where the codec
  // has no such setting; NS_E_INVALID_NUM_PASSES for more passes than it can do in that mode.
  virtual HRESULT SetCodecEnumerationSetting(REFGUID guidType, DWORD dwCodecIndex,
                                             const WCHAR* pszName, WMT_ATTR_DATATYPE Type,
                                             const BYTE* pValue, DWORD dwSize) = 0;
  virtual HRESULT GetCodecEnumerationSetting(REFGUID guidType, DWORD dwCodecIndex,
                                             const WCHAR* pszName, WMT_ATTR_DATATYPE* pType,
                                             BYTE* pValue, DWORD* pdwSize) = 0;

 protected:
  ~IWMCodecInfo3() = default;
};
constexpr IID IID_IWMCodecInfo3 = IWMCodecInfo3::iid;
