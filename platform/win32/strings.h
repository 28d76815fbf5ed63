// Text conversion between the ANSI code page (UTF-8 on this platform) and UTF-16.
#pragma once

#include <string>

#include "platform/win32/types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

// As on Windows: a length of -1 takes the string with its terminator; an output size of 0 asks for
// the size needed. 0 is a failure, with the last error ERROR_NO_UNICODE_TRANSLATION (invalid
// input), ERROR_INSUFFICIENT_BUFFER or ERROR_INVALID_PARAMETER.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength,
                        LPWSTR wide, int wideLength);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR multiByte,
                        int multiByteLength, LPCSTR defaultChar, LPBOOL usedDefaultChar);

// Length in characters of a NUL-terminated wide string.
size_t WideLength(LPCWSTR s);

// Conveniences for the stand-ins; false (and an empty result) on invalid input.
bool Utf8ToWide(const std::string& in, std::u16string* out);
bool WideToUtf8(const std::u16string& in, std::string* out);
