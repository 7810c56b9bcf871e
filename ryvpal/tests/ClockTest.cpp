/*
 * Tests the time helpers against clock_gettime on CLOCK_MONOTONIC: subtraction with a borrowed
 * second, millisecond addition with a carry, deadlines, MonotonicClock reads, and InitClock, which
 * counts from the moment recorded by start. Time values are compared only with <, so each range
 * check negates it.
 */
#include <time.h>

#include <gtest/gtest.h>

#include "ryvpal/time/Clock.h"

namespace {

using ryv::time::InitClock;
using ryv::time::MonotonicClock;
using ryv::time::Time;

// Reference reading taken directly from the system, bracketing the reads of the clocks under test.
Time systemMonotonic() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return Time{now.tv_sec, now.tv_nsec};
}

// Nanoseconds borrow a second when short, e.g. 7.1 s minus 5.9 s gives 1.2 s, and 8.0 s minus
// 7.999999999 s gives 1 ns.
TEST(Clock, ElapsedBorrowsASecond) {
  struct {
    Time now, start, want;
  } cases[] = {
      {{7, 100000000}, {5, 900000000}, {1, 200000000}},
      {{7, 900000000}, {5, 100000000}, {2, 800000000}},
      {{7, 500000000}, {5, 500000000}, {2, 0}},
      {{8, 0}, {7, 999999999}, {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.now << " - " << c.start);
    EXPECT_EQ(c.want, InitClock::elapsed(c.now, c.start));
  }
}

// 100.5 s plus 1999 ms carries to 102.499 s; negative amounts borrow, e.g. 100.0 s minus 1 ms
// gives 99.999 s.
TEST(Clock, AddMillisecondsCarriesNanoseconds) {
  struct {
    Time from;
    std::int64_t ms;
    Time want;
  } cases[] = {
      {{100, 500000000}, 1999, {102, 499000000}}, {{100, 500000000}, 500, {101, 0}},
      {{100, 499999999}, 500, {100, 999999999}},  {{100, 0}, 999, {100, 999000000}},
      {{100, 250000000}, 0, {100, 250000000}},    {{100, 0}, -1, {99, 999000000}},
      {{100, 500000000}, -1500, {99, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " + " << c.ms << "ms");
    EXPECT_EQ(c.want, ryv::time::addMilliseconds(c.from, c.ms));
  }
}

TEST(Clock, DeadlineLiesAheadOnMonotonicClock) {
  const Time before = systemMonotonic();
  const Time deadline = ryv::time::deadlineAfter(1500);
  const Time after = systemMonotonic();
  // The deadline must lie within the readings taken before and after it, each pushed 1500 ms
  // ahead.
  EXPECT_FALSE(deadline < ryv::time::addMilliseconds(before, 1500));
  EXPECT_FALSE(ryv::time::addMilliseconds(after, 1500) < deadline);
  const timespec ts = deadline.toTimespec();
  EXPECT_EQ(deadline.seconds, ts.tv_sec);
  EXPECT_EQ(deadline.nanoseconds, ts.tv_nsec);
}

TEST(Clock, MonotonicClockReadsCurrentTime) {
  MonotonicClock clock;
  EXPECT_EQ(CLOCK_MONOTONIC, clock.clockId());
  const Time before = systemMonotonic();
  clock.update();
  const Time after = systemMonotonic();
  EXPECT_FALSE(clock.time() < before) << clock.time() << " before " << before;
  EXPECT_FALSE(after < clock.time()) << clock.time() << " after " << after;
  EXPECT_GE(clock.time().nanoseconds, 0);
  EXPECT_LT(clock.time().nanoseconds, 1000000000);
}

TEST(Clock, StartRecordsMonotonicTime) {
  const Time before = systemMonotonic();
  InitClock::start();
  const Time after = systemMonotonic();
  // start must record a time between the two readings taken around it.
  EXPECT_FALSE(InitClock::m_init_time < before);
  EXPECT_FALSE(after < InitClock::m_init_time);
}

TEST(Clock, InitClockStartsNearZeroAndNeverDecreases) {
  InitClock::start();
  InitClock clock;
  EXPECT_EQ(CLOCK_MONOTONIC, clock.clockId());
  clock.update();
  Time previous = clock.time();
  // Read just after start, the clock shows under one second, then never goes backwards over 10000
  // reads.
  EXPECT_FALSE(previous < (Time{0, 0})) << previous;
  EXPECT_TRUE(previous < (Time{1, 0})) << previous;
  for (int read = 0; read < 10000; ++read) {
    clock.update();
    ASSERT_FALSE(clock.time() < previous) << clock.time() << " after " << previous;
    ASSERT_GE(clock.time().nanoseconds, 0);
    ASSERT_LT(clock.time().nanoseconds, 1000000000);
    previous = clock.time();
  }
}

}  // namespace
