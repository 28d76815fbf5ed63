/*
 * Converts between UTF-8 and UTF-16 strictly: one malformed sequence or unpaired surrogate fails
 * the whole text instead of being replaced. The two Win32-style calls check their arguments, copy
 * the input into a string of known length, run it through the matching string converter and hand
 * the result to one shared routine, which answers size queries or fills the caller's buffer. Both
 * accepted code pages mean UTF-8.
 */
#include "platform/win32/strings.h"

#include <cstring>

#include "platform/win32/hresult.h"
#include "platform/win32/last_error.h"

namespace {

// Decodes one UTF-8 sequence at s[i] (n bytes in all); false for a malformed or overlong one.
bool DecodeUtf8(const unsigned char* s, size_t n, size_t* i, char32_t* out) {
  // The caller makes sure that *i is below n; *i moves on only when the whole sequence is good.
  const unsigned char lead = s[*i];
  int extra;
  char32_t cp;
  char32_t min;
  if (lead < 0x80) {
    *out = lead;
    ++*i;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    // `min` is the smallest value that needs this many bytes, so C0 80, which decodes to 0, is
    // refused below as overlong. C3 A9 gives cp 3, then (3 << 6) | 0x29 = 0xE9, which passes.
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    return false;
  }
  // The last continuation byte sits at *i + extra, so that index itself must lie inside the input.
  if (*i + static_cast<size_t>(extra) >= n)
    return false;
  for (int k = 1; k <= extra; ++k) {
    const unsigned char c = s[*i + k];
    if ((c & 0xC0) != 0x80)
      return false;
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return false;
  *i += extra + 1;
  *out = cp;
  return true;
}

bool ValidCodePage(UINT codePage) {
  return codePage == CP_ACP || codePage == CP_UTF8;
}

// Writes `count` units into a caller's buffer of `capacity` (0 = size query); the Win32 result.
template <class T>
int Deliver(const std::basic_string<T>& units, T* out, int capacity) {
  const int count = static_cast<int>(units.size());
  if (capacity == 0)
    return count;
  // A buffer that is too small is left untouched, not filled in part.
  if (count > capacity) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, units.data(), units.size() * sizeof(T));
  return count;
}

}  // namespace

size_t WideLength(LPCWSTR s) {
  return std::char_traits<char16_t>::length(s);
}

bool Utf8ToWide(const std::string& in, std::u16string* out) {
  out->clear();
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  size_t i = 0;
  while (i < in.size()) {
    char32_t cp;
    if (!DecodeUtf8(s, in.size(), &i, &cp)) {
      out->clear();
      return false;
    }
    // Above 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, whose upper bits 0x3D give
    // D83D and whose lower ten, 0x200, give DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(cp));
    }
  }
  return true;
}

bool WideToUtf8(const std::u16string& in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t cp = in[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= in.size() || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF) {
        out->clear();
        return false;
      }
      // ++i takes the low half too, so that the loop does not meet it again as a lone surrogate.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[++i] - 0xDC00);
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      out->clear();
      return false;
    }
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return true;
}

int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR multiByte, int multiByteLength, LPWSTR wide,
                        int wideLength) {
  // An empty input is refused, which keeps 0 free to mean failure.
  if (!ValidCodePage(codePage) || multiByte == nullptr || multiByteLength == 0 ||
      multiByteLength < -1 || wideLength < 0 || (wideLength > 0 && wide == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The + 1 brings the terminator into the conversion and the count: "abc" gives 4 with -1, but 3
  // and no terminator with a length of 3.
  const size_t n =
      multiByteLength == -1 ? std::strlen(multiByte) + 1 : static_cast<size_t>(multiByteLength);
  std::u16string units;
  if (!Utf8ToWide(std::string(multiByte, n), &units)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  return Deliver(units, wide, wideLength);
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR wide, int wideLength, LPSTR multiByte,
                        int multiByteLength, LPCSTR, LPBOOL usedDefaultChar) {
  if (!ValidCodePage(codePage) || wide == nullptr || wideLength == 0 || wideLength < -1 ||
      multiByteLength < 0 || (multiByteLength > 0 && multiByte == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Invalid input fails the call below, so no default character is ever put in.
  if (usedDefaultChar)
    *usedDefaultChar = FALSE;
  const size_t n = wideLength == -1 ? WideLength(wide) + 1 : static_cast<size_t>(wideLength);
  std::string bytes;
  if (!WideToUtf8(std::u16string(wide, n), &bytes)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  return Deliver(bytes, multiByte, multiByteLength);
}
