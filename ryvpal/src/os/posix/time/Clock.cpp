/*
 * Time arithmetic and clocks: OsClock reads its clock id into time_, MonotonicClock exposes that
 * reading, InitClock gives the time since InitClock::start, and deadlineAfter builds monotonic
 * deadlines for Condition::waitTimed.
 */
#include "ryvpal/time/Clock.h"

#include "ryvpal/Errors.h"

namespace ryv::time {

namespace {
constexpr std::int64_t kNanosPerSecond = 1000000000;
}

Time InitClock::m_init_time;

Time addMilliseconds(const Time& time, std::int64_t milliseconds) {
  // Example: {5, 900000000} plus 250 ms gives 1150000000 ns, carried to {6, 150000000}; {5,
  // 100000000} minus 250 ms gives -150000000 ns, borrowed to {4, 850000000}.
  Time result{time.seconds + milliseconds / 1000, time.nanoseconds + milliseconds % 1000 * 1000000};
  if (result.nanoseconds >= kNanosPerSecond) {
    result.nanoseconds -= kNanosPerSecond;
    ++result.seconds;
  } else if (result.nanoseconds < 0) {
    result.nanoseconds += kNanosPerSecond;
    --result.seconds;
  }
  return result;
}

void OsClock::read() {
  timespec now;
  checkCall(::clock_gettime(clockId_, &now), "update");
  time_ = Time{now.tv_sec, now.tv_nsec};
}

void MonotonicClock::update() {
  read();
}

void InitClock::start() {
  // Zeroed first, so the update below subtracts nothing and stores the raw reading.
  m_init_time = Time();
  InitClock clock;
  clock.update();
  m_init_time = clock.time();
}

Time InitClock::elapsed(const Time& now, const Time& start) {
  // Borrow a second: now {3, 100} minus start {1, 900} gives {1, 999999200}.
  if (now.nanoseconds < start.nanoseconds) {
    return Time{now.seconds - start.seconds - 1,
                now.nanoseconds + kNanosPerSecond - start.nanoseconds};
  }
  return Time{now.seconds - start.seconds, now.nanoseconds - start.nanoseconds};
}

void InitClock::update() {
  read();
  time_ = elapsed(time_, m_init_time);
}

Time deadlineAfter(std::int64_t milliseconds) {
  MonotonicClock clock;
  clock.update();
  return addMilliseconds(clock.time(), milliseconds);
}

}  // namespace ryv::time
