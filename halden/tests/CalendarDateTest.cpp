// Expiry dates of signatures: days written "YYYY-MM-DD", valid through
// their last second in UTC.
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "product/CalendarDate.h"

namespace {

TEST(CalendarDate, OnlyDaysOfTheCalendarAreDates) {
  const struct {
    const char* text;
    bool date;
  } cases[] = {
      {"2026-12-14", true},   {"2024-02-29", true},  {"2000-02-29", true},  {"9999-12-31", true},
      {"1970-01-01", true},   {"2023-02-29", false}, {"1900-02-29", false}, {"2100-02-29", false},
      {"2026-13-01", false},  {"2026-00-10", false}, {"2026-04-31", false}, {"2026-12-32", false},
      {"2026-12-00", false},  {"1969-12-31", false}, {"2026-1-01", false},  {"20261214", false},
      {"2026-12-14 ", false}, {"2026/12/14", false}, {"+026-12-14", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.date, ryv::isCalendarDate(c.text));
  }
}

// A day lasts until its last second in UTC, whatever the machine's zone.
TEST(CalendarDate, ADayLastsThroughItsLastSecondInUtc) {
  const std::time_t start = 1797206400;  // 2026-12-14 00:00:00 UTC
  EXPECT_EQ("1970-01-01", ryv::utcDay(0));
  EXPECT_EQ("2026-12-14", ryv::utcDay(start));
  EXPECT_EQ("2026-12-14", ryv::utcDay(start + 86399));
  EXPECT_EQ("2026-12-15", ryv::utcDay(start + 86400));
  EXPECT_FALSE(ryv::expiredAt("2026-12-14", start));
  EXPECT_FALSE(ryv::expiredAt("2026-12-14", start + 86399));
  EXPECT_TRUE(ryv::expiredAt("2026-12-14", start + 86400));
  EXPECT_TRUE(ryv::expiredAt("2026-12-13", start));
  EXPECT_FALSE(ryv::expiredAt("2027-01-01", start));
}

}  // namespace
