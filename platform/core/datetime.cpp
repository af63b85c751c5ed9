/*
 * Converts between calendar fields and a day count held as a double. SetDateTime checks the fields
 * and packs them through DaysFromCivil; Split undoes this through CivilFromDays and feeds both the
 * part getters and Format. Below zero the fraction still counts forward within its day, so
 * packing, splitting and ordering each treat negative values specially.
 */
#include "platform/core/datetime.h"

#include <cmath>
#include <ctime>

namespace {

// Days from 1899-12-30 to the given civil date (proleptic Gregorian).
long DaysFromCivil(int y, int m, int d) {
  // Years are counted from March, which puts the leap day last: January and February belong to the
  // year before. For 1970-01-01 this gives y = 1969, era 4, yoe 369, doy 306 and doe 135080, so
  // unixDays is 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long unixDays = era * 146097 + doe - 719468;
  return unixDays + 25569;  // 1970-01-01 is day 25569
}

// The inverse of DaysFromCivil, with the same years from March. There mp is 0 for March and 11 for
// February, so the last lines turn it back into a calendar month and move January and February
// into the next year.
void CivilFromDays(long days, int& y, int& m, int& d) {
  long z = days - 25569 + 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long yy = yoe + era * 400;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = int(yy + (m <= 2));
}

// 2000 is a leap year by the 400 rule, while 1900 is not.
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

COleDateTime COleDateTime::GetCurrentTime() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return COleDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

int COleDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 59) {
    m_dt = 0;
    m_status = invalid;
    return 1;
  }
  int dim = kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
  if (day > dim) {
    m_dt = 0;
    m_status = invalid;
    return 1;
  }
  double days = double(DaysFromCivil(year, month, day));
  // Six in the morning on 1899-12-29 is day -1 with a fraction of 0.25, stored as -1.25 and not
  // -0.75.
  double frac = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
  // Before the epoch the whole part counts down while the time of day still counts up.
  m_dt = days >= 0 ? days + frac : days - frac;
  m_status = valid;
  return 0;
}

bool COleDateTime::Split(Parts& p) const {
  // Turns away infinities, NaN and values too large for the day arithmetic. The latest date
  // SetDateTime accepts, 9999-12-31, is day 2958465 and so within the limit.
  if (m_status != valid || !std::isfinite(m_dt) || std::fabs(m_dt) > 3e6) return false;
  double whole = std::trunc(m_dt);
  double frac = std::fabs(m_dt - whole);
  // Rounds to the nearest second, because most times of day have no exact binary fraction and
  // cutting off could show a second too few.
  long secs = std::lround(frac * 86400.0);
  long days = long(whole);
  if (secs >= 86400) {
    secs -= 86400;
    days += m_dt >= 0 ? 1 : -1;
  }
  CivilFromDays(days, p.year, p.month, p.day);
  p.hour = int(secs / 3600);
  p.minute = int((secs / 60) % 60);
  p.second = int(secs % 60);
  long dow = (days + 6) % 7;  // 1899-12-30 was a Saturday
  // The remainder of a negative number is negative in C++: day -8 gives -2, which becomes 5, a
  // Friday.
  if (dow < 0) dow += 7;
  p.dayOfWeek = int(dow) + 1;
  return true;
}

// Each getter splits the value anew and returns -1 when Split refuses it.
#define PART_GETTER(name, field)        \
  int COleDateTime::name() const {      \
    Parts p;                            \
    return Split(p) ? p.field : -1;     \
  }
PART_GETTER(GetYear, year)
PART_GETTER(GetMonth, month)
PART_GETTER(GetDay, day)
PART_GETTER(GetHour, hour)
PART_GETTER(GetMinute, minute)
PART_GETTER(GetSecond, second)
PART_GETTER(GetDayOfWeek, dayOfWeek)
#undef PART_GETTER

bool COleDateTime::operator<(const COleDateTime& o) const {
  // Negative values order by their whole part and then by time of day.
  auto key = [](double v) {
    // Gives -1.25 the key -0.75 and -1.75 the key -0.25, so the earlier hour of the same day sorts
    // first although its raw value is larger.
    double whole = std::trunc(v);
    return whole + std::fabs(v - whole);
  };
  return key(m_dt) < key(o.m_dt);
}

CString COleDateTime::Format(const char* fmt) const {
  Parts p;
  if (!Split(p)) return CString();
  std::tm tm{};
  tm.tm_year = p.year - 1900;
  tm.tm_mon = p.month - 1;
  tm.tm_mday = p.day;
  tm.tm_hour = p.hour;
  tm.tm_min = p.minute;
  tm.tm_sec = p.second;
  tm.tm_wday = p.dayOfWeek - 1;
  char buf[256];
  // strftime returns 0 when the text and its zero do not fit in buf, which makes the result an
  // empty string.
  size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return CString(buf, int(n));
}
