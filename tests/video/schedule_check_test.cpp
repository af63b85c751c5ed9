// Whether a schedule holds at a server time, as a table: the four cycles, their start and end
// minutes, weekdays, midnight, month ends and a clock that is no date.
#include <gtest/gtest.h>

#include "platform/core/datetime.h"
#include "video/schedule_check.h"

namespace {

// Builds schedule entries and server times from plain numbers, passes each pair through
// ScheduleClockOf and then ScheduleContains, and compares the answer with the expected one. The
// builders stack: Week and Month start from Day, Year starts from Month, and each then replaces
// the cycle and adds its own fields. The day, week and year rows pin both edges of a span: the
// start minute is inside, the end minute is already outside.
ScheduleEntry Day(int sh, int sm, int eh, int em) {
  ScheduleEntry e;
  e.cycle = CYCLE_DAY;
  e.startHour = BYTE(sh), e.startMinute = BYTE(sm), e.endHour = BYTE(eh), e.endMinute = BYTE(em);
  return e;
}
// Weekdays 0 Monday to 6 Sunday.
ScheduleEntry Week(int sw, int sh, int sm, int ew, int eh, int em) {
  ScheduleEntry e = Day(sh, sm, eh, em);
  e.cycle = CYCLE_WEEK;
  e.startWeekday = sw, e.endWeekday = ew;
  return e;
}
// Days of the month from 1, as a person reads them (stored from 0).
ScheduleEntry Month(int sd, int sh, int sm, int ed, int eh, int em) {
  ScheduleEntry e = Day(sh, sm, eh, em);
  e.cycle = CYCLE_MONTH;
  // The entry counts days from 0 but ScheduleClock counts them from 1, so the 10th is stored as 9
  // and read from the clock as 10. Passing 0 here would wrap to 255 in the BYTE.
  e.startDay = BYTE(sd - 1), e.endDay = BYTE(ed - 1);
  return e;
}
ScheduleEntry Year(int smo, int sd, int sh, int sm, int emo, int ed, int eh, int em) {
  ScheduleEntry e = Month(sd, sh, sm, ed, eh, em);
  e.cycle = CYCLE_YEAR;
  // Months are shifted the same way: March is stored as 2, while the clock gives 3.
  e.startMonth = BYTE(smo - 1), e.endMonth = BYTE(emo - 1);
  return e;
}

double At(int y, int mo, int d, int h, int mi, int s = 0) { return COleDateTime(y, mo, d, h, mi, s).m_dt; }

struct Case {
  const char* what;
  ScheduleEntry entry;
  double time;
  bool inside;
};

TEST(ScheduleCheck, WhetherAnEntryHoldsAtTheServerTime) {
  // 2024-03-04 is a Monday.
  const ScheduleEntry office = Day(8, 0, 17, 0);
  // The times bound the whole span, not each day in it: Tuesday 03:00 is inside although it is
  // earlier than 22:00.
  const ScheduleEntry nights = Week(0, 22, 0, 2, 6, 0);  // Monday 22:00 to Wednesday 06:00
  // 10 March 08:00 to 5 May 18:00. The hours matter only on the two end days, so 20 March 07:00
  // and 1 May 20:00 are both inside.
  const ScheduleEntry spring = Year(3, 10, 8, 0, 5, 5, 18, 0);
  // An end day the month lacks lets the span run to the month's end: with the 25th to the 31st, 30
  // April 23:59 is inside, and 1 May is outside because day 1 comes before the 25th.
  const Case cases[] = {
      {"day: before the start", office, At(2024, 3, 4, 7, 59, 59), false},
      {"day: the start minute", office, At(2024, 3, 4, 8, 0), true},
      {"day: the last minute", office, At(2024, 3, 4, 16, 59, 59), true},
      {"day: the end minute", office, At(2024, 3, 4, 17, 0), false},
      {"day: from midnight", Day(0, 0, 0, 1), At(2024, 3, 4, 0, 0), true},
      {"day: to the last minute of the day", Day(23, 0, 23, 59), At(2024, 3, 4, 23, 58, 59), true},
      {"day: the day's last minute is the end", Day(23, 0, 23, 59), At(2024, 3, 4, 23, 59), false},
      {"day: after midnight, the next day", Day(23, 0, 23, 59), At(2024, 3, 5, 0, 0), false},
      {"week: Tuesday between", nights, At(2024, 3, 5, 3, 0), true},
      {"week: Monday before the start", nights, At(2024, 3, 4, 21, 59), false},
      {"week: Monday from the start", nights, At(2024, 3, 4, 22, 0), true},
      {"week: Wednesday before the end", nights, At(2024, 3, 6, 5, 59), true},
      {"week: Wednesday at the end", nights, At(2024, 3, 6, 6, 0), false},
      {"week: Thursday", nights, At(2024, 3, 7, 3, 0), false},
      {"week: one day, inside", Week(6, 10, 0, 6, 12, 0), At(2024, 3, 10, 11, 0), true},  // a Sunday
      {"week: one day, another day", Week(6, 10, 0, 6, 12, 0), At(2024, 3, 9, 11, 0), false},
      {"week: one day, after its end", Week(6, 10, 0, 6, 12, 0), At(2024, 3, 10, 12, 0), false},
      {"month: between", Month(10, 8, 0, 20, 8, 0), At(2024, 3, 15, 1, 0), true},
      {"month: the start day early", Month(10, 8, 0, 20, 8, 0), At(2024, 4, 10, 7, 0), false},
      {"month: the end day early", Month(10, 8, 0, 20, 8, 0), At(2024, 4, 20, 7, 0), true},
      {"month: one day", Month(15, 8, 0, 15, 9, 0), At(2024, 3, 15, 8, 30), true},
      {"month: one day, the next", Month(15, 8, 0, 15, 9, 0), At(2024, 3, 16, 8, 30), false},
      {"month: to the 31st in April", Month(25, 0, 0, 31, 0, 0), At(2024, 4, 30, 23, 59), true},
      {"month: to the 31st, the 1st after", Month(25, 0, 0, 31, 0, 0), At(2024, 5, 1, 0, 0), false},
      {"month: the 29th of February", Month(28, 12, 0, 29, 12, 0), At(2024, 2, 29, 11, 59), true},
      {"year: 20 March early", spring, At(2024, 3, 20, 7, 0), true},
      {"year: 1 May evening", spring, At(2024, 5, 1, 20, 0), true},
      {"year: 5 May at the end", spring, At(2024, 5, 5, 18, 0), false},
      {"year: 10 March before the start", spring, At(2024, 3, 10, 7, 59), false},
      {"year: 10 March from the start", spring, At(2024, 3, 10, 8, 0), true},
      {"year: a month between", spring, At(2024, 4, 1, 0, 0), true},
      {"year: 9 March", spring, At(2024, 3, 9, 12, 0), false},
      {"year: 6 May", spring, At(2024, 5, 6, 0, 0), false},
      {"year: one day", Year(3, 1, 0, 0, 3, 1, 0, 1), At(2024, 3, 1, 0, 0, 30), true},
      {"year: one day, the minute after", Year(3, 1, 0, 0, 3, 1, 0, 1), At(2024, 3, 1, 0, 1), false},
  };
  // EXPECT_EQ does not stop the loop, so one run reports every failing row, each by its label.
  for (const Case& c : cases)
    EXPECT_EQ(ScheduleContains(c.entry, ScheduleClockOf(c.time)), c.inside) << c.what;
}

TEST(ScheduleCheck, TheClockAsTheSchedulesReadIt) {
  ScheduleClock c = ScheduleClockOf(At(2024, 3, 10, 13, 45, 59));  // a Sunday
  // The 59 seconds are dropped, not rounded up: 13:45:59 gives minute 825.
  EXPECT_EQ(c.minuteOfDay, 13 * 60 + 45);
  EXPECT_EQ(c.day, 10);
  EXPECT_EQ(c.month, 3);
  EXPECT_EQ(c.weekday, 6);
  EXPECT_EQ(ScheduleClockOf(At(2024, 3, 4, 0, 0)).weekday, 0);
  // No calendar date: no well formed entry holds.
  ScheduleClock bad = ScheduleClockOf(1e300);
  // Minutes of a real day run from 0 to 1439, so -1 cannot be mistaken for midnight.
  EXPECT_EQ(bad.minuteOfDay, -1);
  EXPECT_EQ(bad.weekday, -1);
  EXPECT_FALSE(ScheduleContains(Day(0, 0, 23, 59), bad));
  ScheduleEntry odd = Day(0, 0, 23, 59);
  // As a day entry this would hold at noon, so the false result below comes from the unknown cycle
  // alone.
  odd.cycle = 7;
  EXPECT_FALSE(ScheduleContains(odd, ScheduleClockOf(At(2024, 3, 4, 12, 0))));
}

}  // namespace
