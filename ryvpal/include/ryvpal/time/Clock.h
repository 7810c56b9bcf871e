#pragma once

#include <time.h>

#include <cstdint>
#include <ostream>

namespace ryv::time {

// A point or span of time. After a clock update the nanoseconds lie in
// [0, 1000000000).
struct Time {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;

  timespec toTimespec() const { return timespec{seconds, nanoseconds}; }

  friend bool operator==(const Time& a, const Time& b) {
    return a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
  }
  friend bool operator<(const Time& a, const Time& b) {
    return a.seconds != b.seconds ? a.seconds < b.seconds : a.nanoseconds < b.nanoseconds;
  }
  friend std::ostream& operator<<(std::ostream& os, const Time& t) {
    return os << t.seconds << "s " << t.nanoseconds << "ns";
  }
};

// `time` moved by `milliseconds` (negative moves back), nanoseconds normalised.
Time addMilliseconds(const Time& time, std::int64_t milliseconds);

// A POSIX clock and the time last read from it.
class OsClock {
 public:
  explicit OsClock(clockid_t clockId) : clockId_(clockId) {}
  virtual ~OsClock() = default;

  clockid_t clockId() const { return clockId_; }
  const Time& time() const { return time_; }

 protected:
  // Reads the clock into the time; raises OsError from "update".
  void read();

  clockid_t clockId_;
  Time time_;
};

class ClockBase : public OsClock {
 public:
  using OsClock::OsClock;
  // Reads the clock into the time.
  virtual void update() = 0;
};

// The system's monotonic clock, on which all deadlines are measured.
class MonotonicClock : public ClockBase {
 public:
  MonotonicClock() : ClockBase(CLOCK_MONOTONIC) {}
  void update() override;
};

// Time elapsed since the platform layer started.
class InitClock : public ClockBase {
 public:
  // Monotonic time at platform start-up.
  static Time m_init_time;

  // Records the platform start-up time.
  static void start();
  // `now` minus `start`, borrowing a second when the nanoseconds require it.
  static Time elapsed(const Time& now, const Time& start);

  InitClock() : ClockBase(CLOCK_MONOTONIC) {}
  void update() override;
};

// The absolute monotonic time `milliseconds` from now.
Time deadlineAfter(std::int64_t milliseconds);

}  // namespace ryv::time
