// The multi-language service: RFC 1766 language tags of Windows locales. Any program that
// includes this header can create it with CoCreateInstance(CLSID_CMultiLanguage, ...).
#pragma once

#include "platform/mlang/locale.h"
#include "platform/win32/bstr.h"
#include "platform/win32/com.h"
#include "platform/win32/com_context.h"

constexpr CLSID CLSID_CMultiLanguage = MakeGuid("275C23E2-3747-11D0-9FEA-00AA003F8646");

struct IMultiLanguage : IUnknown {
  using Base = IUnknown;
  static constexpr IID iid = MakeGuid("275C23E1-3747-11D0-9FEA-00AA003F8646");

  // The locale's lowercase tag ("en-us") as a BSTR the caller frees with SysFreeString.
  // E_INVALIDARG without an out address, E_FAIL (and a null tag) for a locale not known.
  virtual HRESULT GetRfc1766FromLcid(LCID locale, BSTR* rfc1766) = 0;
};
constexpr IID IID_IMultiLanguage = IMultiLanguage::iid;

// Adds the service to the classes CoCreateInstance knows; true once done.
bool RegisterMultiLanguage();
inline const bool g_multiLanguageRegistered = RegisterMultiLanguage();
