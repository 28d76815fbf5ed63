/*
 * Checks the CP_ACP conversions between UTF-8 and UTF-16 and the error code that a refusal leaves
 * behind. ToWide measures first and converts second, and its callers compare the whole result,
 * terminator included. The last test turns to the error slot itself, which each thread has for
 * itself, and to wrapping its codes in an HRESULT.
 */
#include "platform/win32/strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "platform/win32/hresult.h"
#include "platform/win32/last_error.h"

namespace {
std::u16string ToWide(const char* s) {
  // A length of -1 makes the call count the terminating null too, so "out.wmv" gives 8 and ""
  // gives 1, never 0.
  const int n = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
  EXPECT_GT(n, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, s, -1, out.data(), n), n);
  return out;
}
}  // namespace

TEST(MultiByteToWideChar, DecodesUtf8WithTerminator) {
  EXPECT_EQ(ToWide(""), std::u16string(1, u'\0'));
  EXPECT_EQ(ToWide("out.wmv"), std::u16string(u"out.wmv", 8));
  EXPECT_EQ(ToWide("vid\xC3\xA9o.avs"), std::u16string(u"vid\u00e9o.avs", 10));
  // A character outside the basic plane becomes a surrogate pair.
  EXPECT_EQ(ToWide("\xF0\x9F\x8E\xAC"), std::u16string(u"\U0001F3AC", 3));
}

TEST(MultiByteToWideChar, RefusesInvalidBytesAndSmallBuffers) {
  const char* invalid[] = {"\xC3", "\xC3(", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"};
  for (const char* s : invalid) {
    // Cleared first, so that the code left by the previous string cannot satisfy the check below.
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0), 0) << s;
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  }
  WCHAR small[3];
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abcd", -1, small, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, -1, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", -1, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(WideCharToMultiByte, RoundTripsAndRefusesLoneSurrogates) {
  const std::u16string wide = u"caf\u00e9 \U0001F3AC";
  char buffer[32];
  const int n =
      WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, buffer, sizeof buffer, nullptr, nullptr);
  ASSERT_GT(n, 0);
  EXPECT_STREQ(buffer, "caf\xC3\xA9 \xF0\x9F\x8E\xAC");
  EXPECT_EQ(n, static_cast<int>(std::strlen(buffer)) + 1);

  // 0xD800 opens a surrogate pair, but u'b' cannot complete it.
  const WCHAR lone[] = {u'a', 0xD800, u'b', 0};
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, lone, -1, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(LastError, IsKeptPerThread) {
  SetLastError(42);
  std::thread([] {
    EXPECT_EQ(GetLastError(), 0u);
    SetLastError(7);
  }).join();
  EXPECT_EQ(GetLastError(), 42u);
  // Code 2 lands in the low 16 bits under 0x8007, while 0 has to stay S_OK and not become the
  // failure 0x80070000.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), MakeHResult(0x80070002));
  EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
}
