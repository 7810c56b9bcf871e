/*
 * Checks and formats "YYYY-MM-DD" days: isCalendarDate parses the fixed layout and checks the day
 * against the month's length, utcDay writes a time as its UTC day, and expiredAt compares such
 * days as text.
 */
#include "product/CalendarDate.h"

#include <cstdio>

namespace ryv {

namespace {

bool isLeapYear(int year) {
  // Gregorian rule: 1900 is no leap year (divisible by 100), 2000 is (divisible by 400).
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysIn(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Month must be 1 to 12; isCalendarDate only calls this after checking that, through the
  // short-circuit of &&.
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

bool isCalendarDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int value[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8};
  const std::size_t lengths[3] = {4, 2, 2};
  for (int field = 0; field < 3; ++field) {
    for (std::size_t i = 0; i < lengths[field]; ++i) {
      const char c = text[starts[field] + i];
      if (c < '0' || c > '9') return false;
      value[field] = value[field] * 10 + (c - '0');
    }
  }
  const int year = value[0], month = value[1], day = value[2];
  // Four digits cap the year at 9999; a day past the month's end, such as day 30 of February, is
  // refused.
  return year >= 1970 && month >= 1 && month <= 12 && day >= 1 && day <= daysIn(year, month);
}

std::string utcDay(std::time_t when) {
  std::tm parts{};
  ::gmtime_r(&when, &parts);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday);
  return text;
}

// Zero-padded days of equal width sort as dates, so the last day itself is not yet expired, only
// the day after it.
bool expiredAt(const std::string& lastDay, std::time_t when) {
  // Days written alike compare as text.
  return utcDay(when) > lastDay;
}

}  // namespace ryv
