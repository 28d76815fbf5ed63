// GUIDs with their Windows layout, comparable, and writable as constants from their text form.
#pragma once

#include <cstring>

#include "platform/win32/types.h"

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];

  // Compares member by member, which also works in constant expressions, where memcmp does not.
  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
      return false;
    for (int i = 0; i < 8; ++i) {
      if (a.Data4[i] != b.Data4[i])
        return false;
    }
    return true;
  }
};
// 4 + 2 + 2 + 8 bytes, with no padding between the members.
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr GUID GUID_NULL{};

namespace win32_detail {
constexpr unsigned HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f')
    return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F')
    return static_cast<unsigned>(c - 'A' + 10);
  // Reaching a throw during constant evaluation stops the compilation, so a mistyped digit in a
  // GUID literal is a build error.
  throw "not a hexadecimal digit";  // only ever evaluated at compile time
}
// Each digit shifts the value left by four bits: "00AA" gives 0xAA. At most 16 digits fit the
// result.
constexpr uint64_t Hex(const char* s, int digits) {
  uint64_t v = 0;
  for (int i = 0; i < digits; ++i)
    v = (v << 4) | HexDigit(s[i]);
  return v;
}
}  // namespace win32_detail

// MakeGuid("73647561-0000-0010-8000-00AA00389B71"), the registry form without braces.
consteval GUID MakeGuid(const char (&s)[37]) {
  using win32_detail::Hex;
  // The parameter type already fixes the length at 36 characters plus the terminator, so these
  // four indexes are in range.
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
    throw "malformed GUID";
  GUID g{};
  g.Data1 = static_cast<DWORD>(Hex(s, 8));
  g.Data2 = static_cast<WORD>(Hex(s + 9, 4));
  g.Data3 = static_cast<WORD>(Hex(s + 14, 4));
  // Data4 is kept in text order, byte by byte. Its first two bytes come from offsets 19 and 21,
  // the other six from offset 24 on, past the dash at 23.
  g.Data4[0] = static_cast<BYTE>(Hex(s + 19, 2));
  g.Data4[1] = static_cast<BYTE>(Hex(s + 21, 2));
  for (int i = 0; i < 6; ++i)
    g.Data4[2 + i] = static_cast<BYTE>(Hex(s + 24 + 2 * i, 2));
  return g;
}
