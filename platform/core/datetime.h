// COleDateTime: days since 1899-12-30 as a double; the time of day is the fraction's magnitude.
#pragma once

#include "platform/core/cstring.h"

class COleDateTime {
 public:
  enum DateTimeStatus : int32_t { valid = 0, invalid = 1, null = 2 };

  COleDateTime() = default;
  COleDateTime(int year, int month, int day, int hour, int minute, int second) {
    SetDateTime(year, month, day, hour, minute, second);
  }
  explicit COleDateTime(double dt) : m_dt(dt) {}

  static COleDateTime GetCurrentTime();

  // Returns 0 on success, 1 when a field is out of range (the status becomes invalid).
  int SetDateTime(int year, int month, int day, int hour, int minute, int second);
  int SetDate(int year, int month, int day) { return SetDateTime(year, month, day, 0, 0, 0); }

  int GetYear() const;
  int GetMonth() const;
  int GetDay() const;
  int GetHour() const;
  int GetMinute() const;
  int GetSecond() const;
  int GetDayOfWeek() const;  // 1 = Sunday .. 7 = Saturday
  DateTimeStatus GetStatus() const { return m_status; }

  // strftime-style format.
  CString Format(const char* fmt) const;

  bool operator==(const COleDateTime& o) const { return m_dt == o.m_dt; }
  bool operator!=(const COleDateTime& o) const { return m_dt != o.m_dt; }
  bool operator<(const COleDateTime& o) const;
  bool operator>(const COleDateTime& o) const { return o < *this; }
  bool operator<=(const COleDateTime& o) const { return !(o < *this); }
  bool operator>=(const COleDateTime& o) const { return !(*this < o); }

  double m_dt = 0.0;
  DateTimeStatus m_status = valid;

 private:
  struct Parts {
    int year, month, day, hour, minute, second, dayOfWeek;
  };
  bool Split(Parts& p) const;
};
