// ScheduleEntry: one scheduled recording of a channel, and the locked list each channel window
// keeps them in.
#pragma once

#include <cstdint>

#include "platform/core/types.h"
#include "common/locked_list.h"

// Fields a cycle does not use hold 0.
struct ScheduleEntry {
  BYTE channel = 0;         // 0-15, the list that holds the entry
  int32_t cycle = 0;        // 0 Day, 1 Week, 2 Month, 3 Year
  BYTE startMonth = 0;      // 0-11 (0 is January); Year only
  BYTE startDay = 0;        // 0-30 (0 is the 1st); Month and Year
  int32_t startWeekday = 0; // 0 Monday to 6 Sunday; Week only
  BYTE startHour = 0;       // 0-23
  BYTE startMinute = 0;     // 0-59
  BYTE endMonth = 0;
  BYTE endDay = 0;
  int32_t endWeekday = 0;
  BYTE endHour = 0;
  BYTE endMinute = 0;

  bool operator==(const ScheduleEntry&) const = default;
};

enum ScheduleCycle : int32_t { CYCLE_DAY = 0, CYCLE_WEEK = 1, CYCLE_MONTH = 2, CYCLE_YEAR = 3 };

using CLockedScheduleList = CLockedList<ScheduleEntry>;
