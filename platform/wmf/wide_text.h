// Hands out text in the runtime's way: a null buffer asks for the length in characters with the
// terminator; a buffer shorter than that is refused.
#pragma once

#include <string>
#include <type_traits>

#include "platform/win32/hresult.h"
#include "platform/win32/types.h"

namespace wmf {

template <class Length>
HRESULT CopyText(const std::u16string& text, WCHAR* buffer, Length* length) {
  static_assert(std::is_unsigned_v<Length>);
  if (length == nullptr)
    return E_POINTER;
  size_t needed = text.size() + 1;
  if (needed > static_cast<size_t>(Length(~Length(0))))
    return E_INVALIDARG;
  if (buffer == nullptr) {
    *length = static_cast<Length>(needed);
    return S_OK;
  }
  if (*length < needed)
    return E_INVALIDARG;
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  *length = static_cast<Length>(needed);
  return S_OK;
}

// A copy of a NUL-terminated wide string; empty for null.
inline std::u16string TextOf(const WCHAR* s) {
  return s != nullptr ? std::u16string(s) : std::u16string();
}

}  // namespace wmf
