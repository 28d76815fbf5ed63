// CString: the class library's text string of an ANSI build, narrow text in the ANSI code page
// (UTF-8). Positions and lengths count bytes, as they count chars on Windows.
#pragma once

#include <string>

#include "platform/mfc/user_types.h"

class CString {
 public:
  CString() = default;
  CString(LPCTSTR text);  // NOLINT: converts implicitly, as the class library's does
  CString(LPCTSTR text, int length);
  CString(const std::string& text) : text_(text) {}  // NOLINT

  operator LPCTSTR() const { return text_.c_str(); }  // NOLINT
  const std::string& str() const { return text_; }

  int GetLength() const { return static_cast<int>(text_.size()); }
  BOOL IsEmpty() const { return text_.empty(); }
  void Empty() { text_.clear(); }
  TCHAR GetAt(int index) const { return text_.at(static_cast<size_t>(index)); }

  // <0, 0, >0 like strcmp; CompareNoCase folds ASCII letters only.
  int Compare(LPCTSTR other) const;
  int CompareNoCase(LPCTSTR other) const;
  // Byte positions; -1 when not found.
  int Find(TCHAR c, int start = 0) const;
  int Find(LPCTSTR sub, int start = 0) const;
  int ReverseFind(TCHAR c) const;
  // Out-of-range counts and positions are clamped to the string, as the class library does.
  CString Left(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString Right(int count) const;

  // printf-style; a format error leaves the string empty.
  void Format(LPCTSTR format, ...) __attribute__((format(printf, 2, 3)));

  // A writable buffer of at least `minLength` characters plus a terminator; ReleaseBuffer takes
  // the length of the NUL-terminated text in it (or `newLength`).
  LPTSTR GetBuffer(int minLength);
  void ReleaseBuffer(int newLength = -1);

  CString& operator=(LPCTSTR text);
  CString& operator+=(LPCTSTR text);
  CString& operator+=(TCHAR c);

  friend bool operator==(const CString& a, const CString& b) { return a.text_ == b.text_; }
  friend bool operator==(const CString& a, LPCTSTR b) { return a.Compare(b) == 0; }
  friend CString operator+(const CString& a, LPCTSTR b) { return CString(a.text_ + (b ? b : "")); }

 private:
  std::string text_;
};
