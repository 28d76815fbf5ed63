/*
 * Keeps named, typed values as raw bytes in insertion order and answers queries about them. Set
 * checks the byte count against the type before storing, and Number relies on that check when it
 * copies a fixed count of bytes out. Lookups walk the list and compare names exactly, case
 * included.
 */
#include "platform/wmf/property_store.h"

#include <cstring>

#include "platform/win32/hresult.h"
#include "platform/win32/strings.h"

namespace wmf {
namespace {

// A string needs at least one 2-byte unit, so 2 and 4 pass while 0 and 3 do not. A type outside
// the list ends at false, which makes Set refuse it.
bool SizeFits(WMT_ATTR_DATATYPE type, DWORD size) {
  switch (type) {
    case WMT_TYPE_DWORD:
    case WMT_TYPE_BOOL:
      return size == 4;
    case WMT_TYPE_WORD:
      return size == 2;
    case WMT_TYPE_QWORD:
      return size == 8;
    case WMT_TYPE_GUID:
      return size == 16;
    case WMT_TYPE_STRING:
      return size >= 2 && size % 2 == 0;
    case WMT_TYPE_BINARY:
      return true;
  }
  return false;
}

}  // namespace

HRESULT PropertyStore::Set(const WCHAR* name, WMT_ATTR_DATATYPE type, const BYTE* value,
                           DWORD size) {
  if (name == nullptr || (value == nullptr && size > 0) || !SizeFits(type, size))
    return E_INVALIDARG;
  Property property{std::u16string(name), type, std::vector<BYTE>(value, value + size)};
  // Replacing in place keeps names unique and leaves the index of each property unchanged.
  for (Property& existing : properties_) {
    if (existing.name == property.name) {
      existing = std::move(property);
      return S_OK;
    }
  }
  properties_.push_back(std::move(property));
  return S_OK;
}

// The pointer goes into the vector, so it holds only until the next Set or Clear.
const Property* PropertyStore::Find(std::u16string_view name) const {
  for (const Property& property : properties_) {
    if (property.name == name)
      return &property;
  }
  return nullptr;
}

std::optional<DWORD> PropertyStore::Number(std::u16string_view name) const {
  const Property* property = Find(name);
  if (property == nullptr)
    return std::nullopt;
  if (property->type == WMT_TYPE_WORD) {
    WORD w;
    std::memcpy(&w, property->value.data(), 2);
    return w;
  }
  if (property->type == WMT_TYPE_DWORD || property->type == WMT_TYPE_BOOL) {
    DWORD d;
    std::memcpy(&d, property->value.data(), 4);
    return d;
  }
  return std::nullopt;
}

HRESULT PropertyStore::Answer(const Property& property, WMT_ATTR_DATATYPE* type, BYTE* value,
                              DWORD* size) {
  if (size == nullptr)
    return E_POINTER;
  // The type is written before the size test, so a caller with too small a buffer still learns it.
  if (type != nullptr)
    *type = property.type;
  auto needed = static_cast<DWORD>(property.value.size());
  if (value == nullptr) {
    *size = needed;
    return S_OK;
  }
  if (*size < needed)
    return E_INVALIDARG;
  std::memcpy(value, property.value.data(), needed);
  *size = needed;
  return S_OK;
}

}  // namespace wmf
