// IWMPropertyVault: the named, typed properties of a stream configuration ("_VBRENABLED"...).
#pragma once

#include "platform/win32/com.h"
#include "platform/wmf/attributes.h"

struct IWMPropertyVault : IUnknown {
  using Base = IUnknown;
  static constexpr IID iid = MakeGuid("41EFD738-1F57-41FB-B00F-F538DA7508A2");

  virtual HRESULT GetPropertyCount(DWORD* pdwCount) = 0;
  // With a null pValue, *pdwSize receives the value's size.
  virtual HRESULT GetPropertyByName(const WCHAR* pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                                    DWORD* pdwSize) = 0;
  // The size must fit the type: 4 for DWORD and BOOL, 2 for WORD, 8 for QWORD, 16 for GUID.
  virtual HRESULT SetProperty(const WCHAR* pszName, WMT_ATTR_DATATYPE pType, const BYTE* pValue,
                              DWORD dwSize) = 0;
  virtual HRESULT GetPropertyByIndex(DWORD dwIndex, WCHAR* pszName, DWORD* pdwNameLen,
                                     WMT_ATTR_DATATYPE* pType, BYTE* pValue, DWORD* pdwSize) = 0;
  virtual HRESULT CopyPropertiesFrom(IWMPropertyVault* pIWMPropertyVault) = 0;
  virtual HRESULT Clear() = 0;

 protected:
  ~IWMPropertyVault() = default;
};
constexpr IID IID_IWMPropertyVault = IWMPropertyVault::iid;
