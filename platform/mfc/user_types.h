// The user-interface types of the Win32 API that the dialog layer's callers see: text types of an
// ANSI build, handles of icons, fonts and dropped files, points, queued messages, word packing.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"
#include "platform/win32/window.h"

// An ANSI build: texts are narrow, in the ANSI code page (UTF-8 on this platform).
using TCHAR = char;
using LPTSTR = char*;
using LPCTSTR = const char*;
#define _T(text) text

using UINT_PTR = uintptr_t;
using DWORD_PTR = uintptr_t;
using INT_PTR = intptr_t;

struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HFONT__;
using HFONT = HFONT__*;
struct HDROP__;
using HDROP = HDROP__*;

struct POINT {
  LONG x;
  LONG y;
};

// A message as the modal loop sees it before it is delivered.
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

constexpr WORD LOWORD(DWORD_PTR value) {
  return static_cast<WORD>(value & 0xFFFF);
}
constexpr WORD HIWORD(DWORD_PTR value) {
  return static_cast<WORD>((value >> 16) & 0xFFFF);
}
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) {
  return static_cast<WPARAM>(MakeLong(low, high));
}
constexpr LPARAM MAKELPARAM(WORD low, WORD high) {
  return static_cast<LPARAM>(MakeLong(low, high));
}
