/*
 * Serves the locale table's tags as a COM object. Registration hands a factory function to the
 * class registry; the factory creates an object, and each tag request goes through LocaleTag and
 * is widened into a newly allocated BSTR.
 */
#include "platform/mlang/mlang.h"

#include <new>

#include "platform/win32/strings.h"

namespace {

class MultiLanguage final : public ComObject<IMultiLanguage> {
 public:
  HRESULT GetRfc1766FromLcid(LCID locale, BSTR* rfc1766) override {
    if (rfc1766 == nullptr)
      return E_INVALIDARG;
    *rfc1766 = nullptr;
    // Turns a failed string allocation into a status, so that no bad_alloc leaves the COM method.
    try {
      const std::string tag = LocaleTag(locale);
      if (tag.empty())
        return E_FAIL;
      std::u16string wide;
      if (!Utf8ToWide(tag, &wide))
        return E_FAIL;
      *rfc1766 = SysAllocString(wide.c_str());
      return *rfc1766 != nullptr ? S_OK : E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
};

HRESULT CreateMultiLanguage(REFIID riid, void** ppv) {
  auto* service = new (std::nothrow) MultiLanguage;
  if (service == nullptr)
    return E_OUTOFMEMORY;
  const HRESULT hr = service->QueryInterface(riid, ppv);
  service->Release();
  return hr;
}

}  // namespace

bool RegisterMultiLanguage() {
  return CoRegisterClass(CLSID_CMultiLanguage, CreateMultiLanguage);
}
