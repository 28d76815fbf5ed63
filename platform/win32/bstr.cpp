/*
 * Keeps each string in one heap block: a byte count, the characters, then a terminator. Callers
 * hold a pointer to the characters, so Block steps back over the prefix to reach the count or the
 * address to free.
 */
#include "platform/win32/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/win32/strings.h"

namespace {
constexpr size_t kPrefix = sizeof(UINT);

BYTE* Block(BSTR text) {
  return reinterpret_cast<BYTE*>(text) - kPrefix;
}
}  // namespace

BSTR SysAllocString(LPCOLESTR text) {
  if (text == nullptr)
    return nullptr;
  const size_t length = WideLength(text);
  if (length > std::numeric_limits<UINT>::max())
    return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(length));
}

BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
  // The byte count must fit the prefix.
  if (length > (std::numeric_limits<UINT>::max() - kPrefix) / sizeof(OLECHAR) - 1)
    return nullptr;
  const UINT bytes = length * static_cast<UINT>(sizeof(OLECHAR));
  // Zeroed memory supplies the terminator, and the blank characters when text is null.
  auto* block = static_cast<BYTE*>(std::calloc(1, kPrefix + bytes + sizeof(OLECHAR)));
  if (block == nullptr)
    return nullptr;
  std::memcpy(block, &bytes, kPrefix);
  auto* chars = reinterpret_cast<BSTR>(block + kPrefix);
  if (text != nullptr && bytes != 0)
    std::memcpy(chars, text, bytes);
  return chars;
}

void SysFreeString(BSTR text) {
  if (text != nullptr)
    std::free(Block(text));
}

UINT SysStringByteLen(BSTR text) {
  if (text == nullptr)
    return 0;
  UINT bytes = 0;
  std::memcpy(&bytes, Block(text), kPrefix);
  return bytes;
}

UINT SysStringLen(BSTR text) {
  // The prefix counts bytes, not characters: with two-byte characters, a string of 3 stores 6 and
  // gives 3 here.
  return SysStringByteLen(text) / static_cast<UINT>(sizeof(OLECHAR));
}
