#include <gtest/gtest.h>

#include "platform/core/datetime.h"

namespace {

struct DateCase {
  int y, mo, d, h, mi, s;
  double dt;
  int dayOfWeek;
};

// Values of the OLE date format: days since 1899-12-30.
TEST(COleDateTime, KnownValuesRoundTrip) {
  const DateCase cases[] = {
      {1899, 12, 30, 0, 0, 0, 0.0, 7},           // the epoch, a Saturday
      {1900, 1, 1, 0, 0, 0, 2.0, 2},             // Monday
      {1899, 12, 29, 6, 0, 0, -1.25, 6},         // before the epoch the time counts up
      {2000, 2, 29, 12, 0, 0, 36585.5, 3},       // leap day, Tuesday
      {2026, 12, 18, 9, 30, 15, 46374.39600694444, 6},
  };
  for (const auto& c : cases) {
    COleDateTime t(c.y, c.mo, c.d, c.h, c.mi, c.s);
    ASSERT_EQ(t.GetStatus(), COleDateTime::valid);
    EXPECT_NEAR(t.m_dt, c.dt, 1e-8) << c.y << "-" << c.mo << "-" << c.d;
    COleDateTime back(c.dt);
    EXPECT_EQ(back.GetYear(), c.y);
    EXPECT_EQ(back.GetMonth(), c.mo);
    EXPECT_EQ(back.GetDay(), c.d);
    EXPECT_EQ(back.GetHour(), c.h);
    EXPECT_EQ(back.GetMinute(), c.mi);
    EXPECT_EQ(back.GetSecond(), c.s);
    EXPECT_EQ(back.GetDayOfWeek(), c.dayOfWeek);
  }
}

TEST(COleDateTime, InvalidFieldsAreRefused) {
  COleDateTime t;
  EXPECT_EQ(t.SetDateTime(2023, 2, 29, 0, 0, 0), 1);
  EXPECT_EQ(t.GetStatus(), COleDateTime::invalid);
  EXPECT_EQ(t.SetDateTime(2024, 13, 1, 0, 0, 0), 1);
  EXPECT_EQ(t.SetDateTime(2024, 1, 1, 24, 0, 0), 1);
}

TEST(COleDateTime, FormatAndOrder) {
  COleDateTime a(2024, 3, 5, 7, 8, 9);
  EXPECT_STREQ(a.Format("%Y-%m-%d %H:%M:%S"), "2024-03-05 07:08:09");
  COleDateTime b(1899, 12, 29, 1, 0, 0), c(1899, 12, 29, 2, 0, 0);
  EXPECT_TRUE(b < c);  // same day before the epoch: later time is later
  EXPECT_TRUE(c < a);
}

}  // namespace
