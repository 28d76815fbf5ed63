// The profile manager: creates empty profiles and answers for the codec information.
#pragma once

#include "platform/win32/com.h"
#include "platform/wmf/attributes.h"
#include "platform/wmf/profile.h"

// The object also answers QueryInterface for IWMCodecInfo, IWMCodecInfo2 and IWMCodecInfo3.
struct IWMProfileManager : IUnknown {
  using Base = IUnknown;
  static constexpr IID iid = MakeGuid("4CEB6787-91AD-45A4-B20D-68881F3B0818");

  // Only WMT_VER_9_0 profiles are made; an earlier version is refused with E_INVALIDARG.
  virtual HRESULT CreateEmptyProfile(WMT_VERSION dwVersion, IWMProfile** ppProfile) = 0;

 protected:
  ~IWMProfileManager() = default;
};
constexpr IID IID_IWMProfileManager = IWMProfileManager::iid;

// A new profile manager holding one reference for the caller.
HRESULT WMCreateProfileManager(IWMProfileManager** ppProfileManager);
