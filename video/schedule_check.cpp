/*
 * Turns the server's clock into whole calendar fields and tests one schedule entry against them.
 * ScheduleClockOf comes first; ScheduleContains takes its result, reduces the entry to minutes of
 * the day and, for cycles longer than a day, to day numbers that DaysContain compares. A value
 * that gives no date leaves the clock at -1, which matches no entry.
 */
#include "video/schedule_check.h"

#include "platform/core/datetime.h"

namespace {

// The window over day numbers (weekday, day of the month, or month * 100 + day): the days between
// are inside, the start and end days up to their minutes.
bool DaysContain(int startDay, int endDay, int today, int s, int e, int now) {
  if (startDay == endDay) return today == startDay && s <= now && now < e;
  if (startDay < today && today < endDay) return true;
  if (today == startDay) return now >= s;
  if (today == endDay) return now < e;
  return false;
}

}  // namespace

ScheduleClock ScheduleClockOf(double serverTime) {
  COleDateTime t(serverTime);
  ScheduleClock c;
  int year = t.GetYear(), month = t.GetMonth(), day = t.GetDay(), hour = t.GetHour(), minute = t.GetMinute();
  int dow = t.GetDayOfWeek();  // 1 Sunday .. 7 Saturday
  if (year < 0 || month < 1 || day < 1 || hour < 0 || minute < 0 || dow < 1) return c;
  c.minuteOfDay = hour * 60 + minute;
  c.day = day;
  c.month = month;
  // Moves the week's start to Monday: Sunday, 1, gives 6 and Monday, 2, gives 7 % 7 = 0.
  c.weekday = (dow + 5) % 7;
  return c;
}

bool ScheduleContains(const ScheduleEntry& e, const ScheduleClock& c) {
  if (c.minuteOfDay < 0) return false;
  int s = e.startHour * 60 + e.startMinute, end = e.endHour * 60 + e.endMinute, now = c.minuteOfDay;
  switch (e.cycle) {
    case CYCLE_DAY:
      return s <= now && now < end;
    case CYCLE_WEEK:
      return DaysContain(e.startWeekday, e.endWeekday, c.weekday, s, end, now);
    case CYCLE_MONTH:
      return DaysContain(e.startDay + 1, e.endDay + 1, c.day, s, end, now);
    case CYCLE_YEAR:
      // The entry counts months and days from 0, the clock from 1: startMonth 2 and startDay 14
      // give 315, the 15th of March.
      return DaysContain((e.startMonth + 1) * 100 + e.startDay + 1, (e.endMonth + 1) * 100 + e.endDay + 1,
                         c.month * 100 + c.day, s, end, now);
    default:
      return false;
  }
}
