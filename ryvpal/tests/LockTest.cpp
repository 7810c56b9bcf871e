#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ryvpal/Errors.h"
#include "ryvpal/thread/Condition.h"
#include "ryvpal/thread/Lock.h"
#include "ryvpal/time/Clock.h"

namespace ryv::thread {
namespace {

using ryv::test::StderrCapture;

#if defined(__SANITIZE_THREAD__)
constexpr bool UNDER_TSAN = true;
#else
constexpr bool UNDER_TSAN = false;
#endif

// Locks and unlocks `mutex` in another thread: returns only when the mutex is free.
void lockElsewhere(LockBase& mutex) {
  std::thread([&mutex] {
    mutex.lock();
    mutex.unlock();
  }).join();
}

TEST(Lock, ExcludesOtherThreads) {
  for (const bool recursive : {false, true}) {
    SCOPED_TRACE(recursive ? "recursive" : "plain");
    LockBase mutex(recursive);
    long counter = 0;
    auto count = [&] {
      for (int i = 0; i < 20000; ++i) {
        mutex.lock();
        ScopeGuard unlock(mutex, &LockBase::unlock);
        ++counter;
      }
    };
    std::thread other(count);
    count();
    other.join();
    EXPECT_EQ(40000, counter);
  }
}

TEST(Lock, RecursiveMutexRelocks) {
  LockBase mutex(true);
  for (int depth = 0; depth < 3; ++depth)
    mutex.lock();
  for (int depth = 0; depth < 3; ++depth)
    mutex.unlock();
  lockElsewhere(mutex);  // hangs if a level were still held
  mutex.lock();
  mutex.unlock();
}

TEST(Lock, UnlockByANonOwnerIsAnOsError) {
  if (UNDER_TSAN) GTEST_SKIP() << "ThreadSanitizer reports the misuse this test makes";
  LockBase mutex(true);  // a recursive mutex checks its owner
  try {
    mutex.unlock();
    FAIL() << "unlocking a free mutex succeeded";
  } catch (const OsError& e) {
    EXPECT_STREQ("unlock", e.function());
    EXPECT_EQ(EPERM, e.errorCode());
  }
}

TEST(Lock, DestroyingALockedMutexWarns) {
  if (UNDER_TSAN) GTEST_SKIP() << "ThreadSanitizer reports the misuse this test makes";
  auto mutex = std::make_unique<Lock>();
  mutex->lock();
  StderrCapture capture;
  mutex.reset();
  const std::string text = capture.finish();
  const std::string header = "WARNING: Destroying mutex failed:\nException occured at \"";
  EXPECT_EQ(header, text.substr(0, header.size()));
  EXPECT_NE(std::string::npos, text.find(" (~LockBase)\""));
  const std::string tail = "System/Library call error: Device or resource busy (16)\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(tail, text.substr(text.size() - tail.size()));
}

struct Guarded {
  int calls = 0;
  void call() { ++calls; }
};

TEST(ScopeGuard, CallsTheMemberUnlessDismissed) {
  for (const bool dismiss : {false, true}) {
    SCOPED_TRACE(dismiss ? "dismissed" : "kept");
    Guarded object;
    {
      ScopeGuard guard(object, &Guarded::call);
      if (dismiss) guard.dismiss();
      EXPECT_EQ(0, object.calls);
    }
    EXPECT_EQ(dismiss ? 0 : 1, object.calls);
  }
}

TEST(ScopeGuard, ReleasesALock) {
  Lock mutex;
  {
    mutex.lock();
    ScopeGuard unlock(mutex, &LockBase::unlock);
  }
  lockElsewhere(mutex);  // hangs if the guard kept the mutex
}

struct Failing {
  Failing() { error.setLocation(Exception::m_off, 0, ""); }
  void raiseOurs() { error.throwCopy(); }
  void raiseStandard() { throw std::runtime_error("plain failure"); }

  RuntimeError error{"unlock went wrong"};
};

TEST(ScopeGuard, ReportsAFailingMemberAndGoesOn) {
  Failing object;
  const std::string header = "Exception caught while destroying scope guard:\n";
  struct {
    const char* name;
    void (Failing::*member)();
    std::string expected;
  } cases[] = {
      {"ours", &Failing::raiseOurs, header + fullReport(object.error)},
      {"standard", &Failing::raiseStandard, header + "plain failure\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StderrCapture capture;
    { ScopeGuard guard(object, c.member); }
    EXPECT_EQ(c.expected, capture.finish());
  }
}

// A condition with its own mutex or with a borrowed one, locked through the
// mutex the caller knows.
class TestCondition {
 public:
  explicit TestCondition(bool borrowed)
      : borrowed_(borrowed),
        condition_(borrowed ? std::make_unique<Condition>(mutex_) : std::make_unique<Condition>()) {
  }

  Condition& get() { return *condition_; }
  void lock() { borrowed_ ? mutex_.lock() : condition_->lock(); }
  void unlock() const { borrowed_ ? mutex_.unlock() : condition_->unlock(); }

 private:
  bool borrowed_;
  Lock mutex_;
  std::unique_ptr<Condition> condition_;
};

TEST(Condition, SignalHandsTurnsBetweenThreads) {
  for (const bool borrowed : {false, true}) {
    SCOPED_TRACE(borrowed ? "borrowed mutex" : "own mutex");
    TestCondition condition(borrowed);
    int turn = 0;  // whose turn: 0 this thread, 1 the other
    int handovers = 0;
    auto play = [&](int me) {
      for (int round = 0; round < 200; ++round) {
        condition.lock();
        ScopeGuard unlock(condition, &TestCondition::unlock);
        while (turn != me)
          condition.get().wait();
        turn = 1 - me;
        ++handovers;
        condition.get().signal();
      }
    };
    std::thread other(play, 1);
    play(0);
    other.join();
    EXPECT_EQ(400, handovers);
  }
}

TEST(Condition, WaitTimedGivesUpAtTheMonotonicDeadline) {
  struct {
    const char* name;
    std::int64_t milliseconds;
  } cases[] = {{"short wait", 30}, {"deadline passed", -1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Condition condition;
    condition.lock();
    ScopeGuard unlock(condition, &Condition::unlock);
    const time::Time deadline = time::deadlineAfter(c.milliseconds);
    // Nobody signals; true can only be a spurious wake-up.
    while (condition.waitTimed(deadline)) {
    }
    time::MonotonicClock clock;
    clock.update();
    // Measured on another clock, the deadline would have passed long ago or
    // lie far ahead.
    EXPECT_FALSE(clock.time() < deadline);
  }
}

TEST(Condition, WaitTimedReturnsTrueWhenSignalled) {
  Condition condition;
  bool ready = false;
  std::thread other([&] {
    condition.lock();
    ScopeGuard unlock(condition, &Condition::unlock);
    ready = true;
    condition.signal();
  });
  {
    condition.lock();
    ScopeGuard unlock(condition, &Condition::unlock);
    while (!ready)
      ASSERT_TRUE(condition.waitTimed(time::deadlineAfter(60000)));
  }
  other.join();
}

TEST(Condition, SignalAllWakesEveryWaiter) {
  constexpr int WAITERS = 4;
  Condition condition;
  int waiting = 0;
  bool go = false;
  int woken = 0;
  std::vector<std::thread> waiters;
  for (int i = 0; i < WAITERS; ++i) {
    waiters.emplace_back([&] {
      condition.lock();
      ScopeGuard unlock(condition, &Condition::unlock);
      ++waiting;
      condition.signalAll();
      while (!go)
        condition.wait();
      ++woken;
    });
  }
  {
    condition.lock();
    ScopeGuard unlock(condition, &Condition::unlock);
    while (waiting < WAITERS)
      condition.wait();
    // Every waiter now waits for `go`; one broadcast must release them all.
    go = true;
    condition.signalAll();
  }
  for (auto& waiter : waiters)
    waiter.join();
  EXPECT_EQ(WAITERS, woken);
}

}  // namespace
}  // namespace ryv::thread
