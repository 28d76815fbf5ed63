// Media properties of a stream configuration or a writer input: the media type as one block, and
// for video the quality and key-frame spacing.
#pragma once

#include "platform/win32/com.h"
#include "platform/wmf/media_types.h"

struct IWMMediaProps : IUnknown {
  using Base = IUnknown;
  static constexpr IID iid = MakeGuid("7B6D9680-551E-4CB6-8268-D50AE5F3944D");

  virtual HRESULT GetType(GUID* pguidType) = 0;
  // With a null pType, *pcbType receives the size of the block: the record, then its format,
  // which pbFormat points at. A *pcbType below that size is refused with E_INVALIDARG.
  virtual HRESULT GetMediaType(WM_MEDIA_TYPE* pType, DWORD* pcbType) = 0;
  // Copies the record and its format block.
  virtual HRESULT SetMediaType(WM_MEDIA_TYPE* pType) = 0;

 protected:
  ~IWMMediaProps() = default;
};
constexpr IID IID_IWMMediaProps = IWMMediaProps::iid;

struct IWMVideoMediaProps : IWMMediaProps {
  using Base = IWMMediaProps;
  static constexpr IID iid = MakeGuid("96E6108B-1164-42C6-AB05-59EC289561A9");

  // In 100-nanosecond units; 0 lets the codec choose.
  virtual HRESULT GetMaxKeyFrameSpacing(LONGLONG* pllTime) = 0;
  virtual HRESULT SetMaxKeyFrameSpacing(LONGLONG llTime) = 0;
  // 0 (smoothest motion) to 100 (sharpest pictures).
  virtual HRESULT GetQuality(DWORD* pdwQuality) = 0;
  virtual HRESULT SetQuality(DWORD dwQuality) = 0;

 protected:
  ~IWMVideoMediaProps() = default;
};
constexpr IID IID_IWMVideoMediaProps = IWMVideoMediaProps::iid;

// The properties of one writer input; the object also answers QueryInterface for IWMStreamConfig
// (the profile stream behind the input).
struct IWMInputMediaProps : IWMMediaProps {
  using Base = IWMMediaProps;
  static constexpr IID iid = MakeGuid("C730011A-5000-4DFB-BB0D-B7C40E2BF9CC");

  // Names with a size query first: a null buffer gives the length in characters with the
  // terminator.
  virtual HRESULT GetConnectionName(WCHAR* pwszName, WORD* pcchName) = 0;
  virtual HRESULT GetGroupName(WCHAR* pwszName, WORD* pcchName) = 0;

 protected:
  ~IWMInputMediaProps() = default;
};
constexpr IID IID_IWMInputMediaProps = IWMInputMediaProps::iid;
