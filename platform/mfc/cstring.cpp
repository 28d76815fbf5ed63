/*
 * Implements the string operations on a single std::string, counting in bytes. Null text is taken
 * as empty when constructing, comparing, assigning and appending, while searching for it gives -1.
 * Left, Mid and Right clamp their arguments before cutting, so substr never throws. GetBuffer and
 * ReleaseBuffer belong together: between the two calls the string's length is that of the buffer,
 * not of the text written into it.
 */
#include "platform/mfc/cstring.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Bytes outside A to Z pass unchanged, so the bytes of a multi-byte UTF-8 character are never
// altered.
char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

int Sign(int value) {
  return (value > 0) - (value < 0);
}

}  // namespace

CString::CString(LPCTSTR text) : text_(text ? text : "") {}

// Copies exactly `length` bytes, embedded NULs included, so the source needs no terminator but
// must hold that many.
CString::CString(LPCTSTR text, int length)
    : text_(text && length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string()) {}

int CString::Compare(LPCTSTR other) const {
  return Sign(std::strcmp(text_.c_str(), other ? other : ""));
}

int CString::CompareNoCase(LPCTSTR other) const {
  const char* a = text_.c_str();
  const char* b = other ? other : "";
  // Only `a` is tested for its end: if `b` ends first, its NUL differs from the current character
  // of `a` and stops the loop.
  for (; *a && FoldAscii(*a) == FoldAscii(*b); ++a, ++b) {
  }
  // Compared as unsigned, so bytes from 0x80 up sort after ASCII, as strcmp does.
  return Sign(static_cast<unsigned char>(FoldAscii(*a)) -
              static_cast<unsigned char>(FoldAscii(*b)));
}

int CString::Find(TCHAR c, int start) const {
  // A start equal to the length is allowed; from there only an empty substring can be found.
  if (start < 0 || start > GetLength())
    return -1;
  const size_t at = text_.find(c, static_cast<size_t>(start));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(LPCTSTR sub, int start) const {
  if (!sub || start < 0 || start > GetLength())
    return -1;
  const size_t at = text_.find(sub, static_cast<size_t>(start));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(TCHAR c) const {
  const size_t at = text_.rfind(c);
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

CString CString::Left(int count) const {
  return CString(text_.substr(0, static_cast<size_t>(std::clamp(count, 0, GetLength()))));
}

CString CString::Mid(int first) const {
  return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const {
  first = std::clamp(first, 0, GetLength());
  // The count is limited to what follows `first`: Mid(4, 10) of "abcdef" takes 2 characters, "ef".
  count = std::clamp(count, 0, GetLength() - first);
  return CString(text_.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString CString::Right(int count) const {
  count = std::clamp(count, 0, GetLength());
  return CString(text_.substr(static_cast<size_t>(GetLength() - count)));
}

void CString::Format(LPCTSTR format, ...) {
  text_.clear();
  if (!format)
    return;
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The first pass only measures. It works on a copy because vsnprintf uses up its argument list,
  // which the second pass still needs.
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length > 0) {
    // One extra character takes the terminator vsnprintf writes, and is then cut off: "%d" with 42
    // measures 2, grows to 3 and ends at 2.
    text_.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text_.data(), text_.size(), format, args);
    text_.resize(static_cast<size_t>(length));
  }
  va_end(args);
}

LPTSTR CString::GetBuffer(int minLength) {
  // Never shorter than the present text, so the caller can still read or edit it in place.
  const size_t size = std::max(text_.size(), static_cast<size_t>(std::max(minLength, 0)));
  text_.resize(size);
  return text_.data();
}

void CString::ReleaseBuffer(int newLength) {
  // A negative length means up to the first NUL. Any other is capped at the buffer's size, so
  // releasing never lengthens the string.
  if (newLength < 0)
    text_.resize(std::strlen(text_.c_str()));
  else
    text_.resize(std::min(static_cast<size_t>(newLength), text_.size()));
}

CString& CString::operator=(LPCTSTR text) {
  text_ = text ? text : "";
  return *this;
}

CString& CString::operator+=(LPCTSTR text) {
  text_ += text ? text : "";
  return *this;
}

CString& CString::operator+=(TCHAR c) {
  text_ += c;
  return *this;
}
