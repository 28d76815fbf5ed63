// Named, typed values: the properties of a stream configuration and the enumeration settings of a
// codec.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/wmf/attributes.h"

namespace wmf {

struct Property {
  std::u16string name;
  WMT_ATTR_DATATYPE type;
  std::vector<BYTE> value;
};

class PropertyStore {
 public:
  // E_INVALIDARG for a null name, an unknown type or a size that does not fit the type.
  HRESULT Set(const WCHAR* name, WMT_ATTR_DATATYPE type, const BYTE* value, DWORD size);
  const Property* Find(std::u16string_view name) const;
  const std::vector<Property>& All() const { return properties_; }
  void Clear() { properties_.clear(); }

  // A DWORD, BOOL or WORD property as a number.
  std::optional<DWORD> Number(std::u16string_view name) const;

  // Answers a query in the runtime's way: type, then the value, with a size query when value is
  // null. E_INVALIDARG when the buffer is too small.
  static HRESULT Answer(const Property& property, WMT_ATTR_DATATYPE* type, BYTE* value,
                        DWORD* size);

 private:
  std::vector<Property> properties_;
};

}  // namespace wmf
