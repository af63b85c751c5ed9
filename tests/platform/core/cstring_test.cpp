/*
 * Checks CString's printf-style formatting, slicing and searching, and writing through its raw
 * buffer; each test builds its own strings, so no state is shared.
 */
#include <gtest/gtest.h>

#include "platform/core/cstring.h"

namespace {

TEST(CString, FormatAndSlicing) {
  CString s;
  s.Format("Channel-%d %s", 3, "cam");
  EXPECT_STREQ(s, "Channel-3 cam");
  EXPECT_STREQ(s.Left(7), "Channel");
  EXPECT_STREQ(s.Mid(8), "3 cam");
  EXPECT_STREQ(s.Right(3), "cam");
  EXPECT_STREQ(s.Left(99), "Channel-3 cam");
  EXPECT_STREQ(s.Mid(99), "");
  EXPECT_EQ(s.Find('-'), 7);
  EXPECT_EQ(s.Find("cam"), 10);
  EXPECT_EQ(s.Find('z'), -1);
  EXPECT_EQ(s.ReverseFind('a'), 11);
  EXPECT_EQ(CString("Abc").CompareNoCase("aBC"), 0);
  EXPECT_NE(CString("Abc").Compare("aBC"), 0);
}

TEST(CString, BufferRoundTrip) {
  CString s;
  char* p = s.GetBuffer(10);
  p[0] = 'h';
  p[1] = 'i';
  p[2] = '\0';
  // ReleaseBuffer takes the length from the terminator written above: 2, not the 10 asked for.
  s.ReleaseBuffer();
  EXPECT_EQ(s.GetLength(), 2);
  EXPECT_STREQ(s, "hi");
}

}  // namespace
