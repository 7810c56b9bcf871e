/*
 * Tests the thread primitives. LockBase is a plain or recursive mutex. ScopedLock locks any object
 * offering lock and unlock, and reports a failing unlock on stderr instead of letting it escape.
 * ScopeGuard calls a member at scope end unless dismissed. Condition uses its own or a borrowed
 * mutex and offers signal, signalAll and waitTimed against monotonic deadlines. Multi-threaded
 * tests bound every wait by a deadline kPatienceMs ahead, so a lost wake-up shows up as a wrong
 * count rather than a hang.
 */
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ExpectRaised.h"
#include "TestSupport.h"
#include "ryvpal/Errors.h"
#include "ryvpal/thread/Condition.h"
#include "ryvpal/thread/Lock.h"
#include "ryvpal/time/Clock.h"

using ::testing::EndsWith;
using ::testing::HasSubstr;

namespace ryv::thread {
namespace {

using ryv::test::StderrCapture;

using test::kPatienceMs;
using test::kUnderTsan;
using test::lockElsewhere;

TEST(Lock, ExcludesOtherThreads) {
  for (const bool recursive : {false, true}) {
    SCOPED_TRACE(recursive ? "recursive" : "plain");
    LockBase mutex(recursive);
    long counter = 0;
    // Two threads each make 20000 locked increments, and any update lost to a race would leave the
    // counter below 40000.
    auto count = [&] {
      for (int i = 0; i < 20000; ++i) {
        ScopedLock locked(mutex);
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
  auto mutex = std::make_unique<LockBase>(true);
  for (int depth = 0; depth < 3; ++depth)
    mutex->lock();
  for (int depth = 0; depth < 3; ++depth)
    mutex->unlock();
  // After as many unlocks as locks, another thread must be able to take the mutex.
  ASSERT_TRUE(lockElsewhere(mutex)) << "a level is still held";
  mutex->lock();
  mutex->unlock();
}

TEST(Lock, UnlockByANonOwnerIsAnOsError) {
  if (kUnderTsan) GTEST_SKIP() << "ThreadSanitizer reports the misuse this test makes";
  // This thread never locked the mutex, so unlocking it must fail with EPERM.
  LockBase mutex(true);  // a recursive mutex checks its owner
  ryv::test::expectSystemError([&] { mutex.unlock(); }, EPERM, "unlock");
}

TEST(Lock, DestroyingALockedMutexWarns) {
  if (kUnderTsan) GTEST_SKIP() << "ThreadSanitizer reports the misuse this test makes";
  auto mutex = std::make_unique<Lock>();
  mutex->lock();
  StderrCapture capture;
  // Destroying the mutex while it is still locked makes its destructor print a warning instead of
  // throwing. Busy is EBUSY, 16, and the expected text assumes English error messages.
  mutex.reset();
  const std::string text = capture.finish();
  const std::string header = "WARNING: Destroying mutex failed:\nException occured at \"";
  EXPECT_EQ(header, text.substr(0, header.size()));
  EXPECT_THAT(text, HasSubstr(" (~LockBase)\""));
  const std::string tail = "System/Library call error: Device or resource busy (16)\n";
  EXPECT_THAT(text, EndsWith(tail));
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
      // On destruction the guard calls object.call() unless dismiss() ran first.
      ScopeGuard guard(object, &Guarded::call);
      if (dismiss) guard.dismiss();
      EXPECT_EQ(0, object.calls);
    }
    EXPECT_EQ(dismiss ? 0 : 1, object.calls);
  }
}

TEST(ScopedLock, ReleasesTheMutexAtTheEndOfItsScope) {
  std::unique_ptr<LockBase> mutex = std::make_unique<Lock>();
  { ScopedLock locked(*mutex); }
  ASSERT_TRUE(lockElsewhere(mutex)) << "the guard kept the mutex";
}

struct Failing {
  Failing() { error.setLocation(Exception::m_off, 0, ""); }
  // Throwing a copy leaves error intact, so the expected report can be built from the same object.
  void raiseOurs() { error.throwCopy(); }
  void raiseStandard() { throw std::runtime_error("plain failure"); }

  RuntimeError error{"unlock went wrong"};
};

// A mutex whose unlock raises through a member of Failing.
struct FailingMutex {
  Failing* failing;
  void (Failing::*raise)();
  int locks = 0;

  void lock() { ++locks; }
  // The unlock calls whichever raising member was chosen, through the member pointer.
  void unlock() { (failing->*raise)(); }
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
    StderrCapture guardCapture;
    { ScopeGuard guard(object, c.member); }
    EXPECT_EQ(c.expected, guardCapture.finish());

    // A scoped lock reports its failing unlock the same way.
    FailingMutex mutex{&object, c.member};
    StderrCapture lockCapture;
    { ScopedLock locked(mutex); }
    EXPECT_EQ(c.expected, lockCapture.finish());
    // The lock ran once, and the unlock's exception did not escape the scope.
    EXPECT_EQ(1, mutex.locks);
  }
}

// A condition with its own mutex or with a borrowed one, locked through the
// mutex the caller knows.
class TestCondition {
 public:
  // condition_ is declared after mutex_, so a borrowed mutex is fully constructed before the
  // Condition that refers to it.
  explicit TestCondition(bool borrowed)
      : borrowed_(borrowed),
        condition_(borrowed ? std::make_unique<Condition>(mutex_) : std::make_unique<Condition>()) {
  }

  Condition& get() { return *condition_; }
  // Locking goes through whichever mutex the condition actually waits on.
  void lock() { borrowed_ ? mutex_.lock() : condition_->lock(); }
  void unlock() const { borrowed_ ? mutex_.unlock() : condition_->unlock(); }

 private:
  bool borrowed_;
  Lock mutex_;
  std::unique_ptr<Condition> condition_;
};

// Two players each play 200 rounds: wait until it is their turn, pass the turn and signal. That
// makes 400 handovers when no signal is lost.
TEST(Condition, SignalHandsTurnsBetweenThreads) {
  for (const bool borrowed : {false, true}) {
    SCOPED_TRACE(borrowed ? "borrowed mutex" : "own mutex");
    TestCondition condition(borrowed);
    int turn = 0;  // whose turn: 0 this thread, 1 the other
    int handovers = 0;
    // A lost signal leaves a player waiting: it gives up at the deadline, and
    // the other one after it, with fewer handovers.
    const time::Time deadline = time::deadlineAfter(kPatienceMs);
    auto play = [&](int me) {
      // A false from waitTimed means the deadline passed, and the player stops early.
      for (int round = 0; round < 200; ++round) {
        ScopedLock locked(condition);
        while (turn != me) {
          if (!condition.get().waitTimed(deadline)) return;
        }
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

// A deadline 1000 ms in the past must make waitTimed return false at once.
TEST(Condition, WaitTimedGivesUpAtTheMonotonicDeadline) {
  struct {
    const char* name;
    std::int64_t milliseconds;
  } cases[] = {{"short wait", 30}, {"deadline passed", -1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Condition condition;
    ScopedLock locked(condition);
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
  // ready is set under the lock, and the loop rechecks it, so a signal sent before the wait began
  // is not missed.
  std::thread other([&] {
    ScopedLock locked(condition);
    ready = true;
    condition.signal();
  });
  {
    ScopedLock locked(condition);
    while (!ready)
      ASSERT_TRUE(condition.waitTimed(time::deadlineAfter(60000)));
  }
  other.join();
}

TEST(Condition, SignalAllWakesEveryWaiter) {
  constexpr int kWaiters = 4;
  Condition condition;
  int waiting = 0;
  bool go = false;
  int woken = 0;
  // A waiter the broadcast missed gives up at the deadline, uncounted.
  const time::Time deadline = time::deadlineAfter(kPatienceMs);
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    // A waiter holds the lock from announcing itself until waitTimed releases it. So once the main
    // thread sees all four announced, every waiter is already waiting.
    waiters.emplace_back([&] {
      ScopedLock locked(condition);
      ++waiting;
      // Each announcement wakes the main thread, which waits on the same condition, so it can
      // recount.
      condition.signalAll();
      while (!go) {
        if (!condition.waitTimed(deadline)) return;
      }
      ++woken;
    });
  }
  {
    ScopedLock locked(condition);
    // The loop ends when all waiters have announced themselves or the deadline passes.
    while (waiting < kWaiters && condition.waitTimed(deadline)) {
    }
    EXPECT_EQ(kWaiters, waiting) << "not every waiter announced itself";
    // Every waiter now waits for `go`; one broadcast must release them all.
    go = true;
    condition.signalAll();
  }
  for (auto& waiter : waiters)
    waiter.join();
  EXPECT_EQ(kWaiters, woken);
}

}  // namespace
}  // namespace ryv::thread
