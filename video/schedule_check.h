// Whether a recording schedule holds at a server time. Times are compared in whole minutes: the
// start minute is inside, the end minute outside.
#pragma once

#include "lists/schedule_entry.h"

// The server clock as the schedules read it; every field -1 when the value is no calendar date.
struct ScheduleClock {
  int minuteOfDay = -1;  // hour x 60 + minute
  int day = -1;          // of the month, from 1
  int month = -1;        // from 1
  int weekday = -1;      // 0 Monday to 6 Sunday
};
ScheduleClock ScheduleClockOf(double serverTime);

// Day: s <= now < e. Week, Month and Year: the days strictly between the start and end day are
// inside; on the start day from the start minute on, on the end day before the end minute; a
// window that starts and ends on the same day holds from s to e.
bool ScheduleContains(const ScheduleEntry& entry, const ScheduleClock& now);
