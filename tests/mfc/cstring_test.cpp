/*
 * Checks CString's searching, cutting, formatting, comparison and direct buffer writing, with
 * positions and lengths counted in bytes.
 */
#include <gtest/gtest.h>

#include "platform/mfc/cstring.h"

namespace {

TEST(CString, FindsCutsAndFormatsByBytePositions) {
  const CString path("C:\\my.clips\\movie");
  EXPECT_EQ(path.ReverseFind('.'), 5);
  EXPECT_EQ(path.Left(path.ReverseFind('.')) + ".wmv", CString("C:\\my.wmv"));
  EXPECT_EQ(path.ReverseFind('?'), -1);
  EXPECT_EQ(path.Find("clips"), 6);
  EXPECT_EQ(path.Mid(12), CString("movie"));
  // A count past the end takes what is left: the text has 17 bytes, so 5 remain from position 12.
  EXPECT_EQ(path.Mid(12, 99), CString("movie"));
  EXPECT_EQ(path.Right(3), CString("vie"));
  EXPECT_EQ(path.Left(-4), CString(""));
  EXPECT_EQ(path.Mid(99), CString(""));

  CString text;
  text.Format("FAILED(hr=0x%x) in %s\n", 0x80070002u, "CoInitialize(NULL)");
  EXPECT_EQ(text, "FAILED(hr=0x80070002) in CoInitialize(NULL)\n");
  EXPECT_EQ(CString("Default").Compare("Default"), 0);
  EXPECT_NE(CString("Default").Compare("default"), 0);
  EXPECT_EQ(CString("Default").CompareNoCase("DEFAULT"), 0);
  EXPECT_LT(CString("abc").CompareNoCase("ABD"), 0);
  EXPECT_EQ(CString(nullptr).GetLength(), 0);
}

TEST(CString, GetBufferAndReleaseBufferTakeTheWrittenText) {
  CString text("old");
  char* buffer = text.GetBuffer(16);
  std::snprintf(buffer, 17, "%s", "vidéo.avs");
  text.ReleaseBuffer();
  EXPECT_EQ(text, "vidéo.avs");
  // Ten bytes for nine characters, as "é" takes two in UTF-8.
  EXPECT_EQ(text.GetLength(), 10);
  text.GetBuffer(4);
  // A length given here cuts the text kept from before: 3 of its 10 bytes stay.
  text.ReleaseBuffer(3);
  EXPECT_EQ(text, "vid");
}

}  // namespace
