/*
 * Checks that the allocated strings keep a byte count in front of the text and a zero terminator
 * behind it.
 */
#include "platform/win32/bstr.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Bstr, CarriesItsLengthAndATerminator) {
  BSTR text = SysAllocString(u"en-us");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 5u);
  EXPECT_EQ(SysStringByteLen(text), 10u);
  EXPECT_EQ(std::u16string(text), u"en-us");
  // The four bytes before the first character hold the length in bytes without the terminator: 5
  // UTF-16 units are 10 bytes.
  UINT prefix = 0;
  std::memcpy(&prefix, reinterpret_cast<BYTE*>(text) - 4, 4);
  EXPECT_EQ(prefix, 10u);
  SysFreeString(text);

  // Embedded NULs count; a null source gives zeros.
  BSTR withNul = SysAllocStringLen(u"a\0b", 3);
  EXPECT_EQ(SysStringLen(withNul), 3u);
  EXPECT_EQ(std::u16string(withNul, 3), std::u16string(u"a\0b", 3));
  EXPECT_EQ(withNul[3], u'\0');
  SysFreeString(withNul);
  BSTR zeros = SysAllocStringLen(nullptr, 4);
  EXPECT_EQ(SysStringLen(zeros), 4u);
  EXPECT_EQ(std::u16string(zeros, 4), std::u16string(4, u'\0'));
  SysFreeString(zeros);

  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);
}

TEST(Bstr, TakesNullStringsAndRefusesAbsurdLengths) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
  // 0x7FFFFFFF units are 0xFFFFFFFE bytes, so adding the prefix and terminator passes 32 bits; a
  // wrapped size would give a tiny block.
  EXPECT_EQ(SysAllocStringLen(u"x", 0x7FFFFFFFu), nullptr);
  EXPECT_EQ(SysAllocStringLen(u"x", 0xFFFFFFFFu), nullptr);
}
