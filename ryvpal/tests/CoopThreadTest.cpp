/*
 * Exercises CoopThread, a thread whose work runs through the ICoopThread callback and cooperates
 * with its controller through requests. Coop wires a function into that callback. Gate holds the
 * work at a known point, so requestPause, wakeUp and resume can be issued before the work calls
 * pause or sleep. The tests then check the state waits, the request the work sees, the usage
 * errors for calls from the wrong thread or state, and the report written when the work raises.
 */
#include <unistd.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ExpectRaised.h"
#include "TestSupport.h"
#include "ryvpal/Errors.h"
#include "ryvpal/thread/Thread.h"
#include "ryvpal/time/Clock.h"

namespace ryv::thread {
namespace {

using ryv::test::expectErrorText;
using ryv::test::StderrCapture;

// A cooperative thread whose work is a function of the thread.
struct Coop : CoopThread::ICoopThread {
  explicit Coop(std::function<void(CoopThread&)> body) : work(std::move(body)) {}
  void run() override { work(thread); }

  std::function<void(CoopThread&)> work;
  // Declared after work, so the function is set before the thread is built from *this; "coop" is
  // the name that appears in the failure report.
  CoopThread thread{*this, "coop"};
};

// A one-time signal from the test to the work (or back).
class Gate {
 public:
  // A promise can be set only once, so each Gate opens once; a second open throws.
  void open() { promise_.set_value(); }
  void pass() const { future_.wait(); }

 private:
  std::promise<void> promise_;
  // Initialised after promise_ because of declaration order; the shared future lets pass be const
  // and be called from either thread.
  std::shared_future<void> future_ = promise_.get_future().share();
};

TEST(CoopThread, PausesOnRequestAndResumes) {
  Gate requested;
  Gate finish;
  bool passedPause = false;
  Coop coop([&](CoopThread& self) {
    requested.pass();
    self.pause();
    passedPause = true;
    finish.pass();
  });
  coop.thread.run();
  // The work is held at its gate, so the request is already pending when pause is reached, and
  // pause must then block.
  coop.thread.requestPause();
  EXPECT_EQ(CoopThread::REQUEST_PAUSE, coop.thread.request());
  requested.open();
  coop.thread.waitPaused();
  // waitPaused has returned, so the work is still inside pause and has not set the flag.
  EXPECT_FALSE(passedPause);
  coop.thread.resume();
  coop.thread.waitRunning();
  finish.open();
  coop.thread.waitReturned();
  EXPECT_TRUE(passedPause);
  coop.thread.join();
}

TEST(CoopThread, PauseWithoutRequestReturnsAtOnce) {
  int pauses = 0;
  Coop coop([&](CoopThread& self) {
    self.pause();
    ++pauses;
  });
  coop.thread.run();
  coop.thread.join();  // hangs if pause() waited
  EXPECT_EQ(1, pauses);
}

TEST(CoopThread, WakeUpEndsAPause) {
  Gate requested;
  int requestAfterPause = -1;
  Coop coop([&](CoopThread& self) {
    requested.pass();
    self.pause();
    requestAfterPause = self.request();
  });
  coop.thread.run();
  coop.thread.requestPause();
  requested.open();
  coop.thread.waitPaused();
  // Ends the pause without resume; the work then reads the wake-up as its request.
  coop.thread.wakeUp();
  coop.thread.waitReturned();
  coop.thread.join();
  EXPECT_EQ(CoopThread::REQUEST_WAKE_UP, requestAfterPause);
}

TEST(CoopThread, SleepEndsAtTheDeadlineOrOnRequest) {
  const std::int64_t kHour = 3600 * 1000;  // a sleep that must not run out
  struct {
    const char* name;
    std::int64_t milliseconds;
    bool wakeBeforeSleep;
    bool wakeWhileAsleep;
    bool expected;
  } cases[] = {
      {"deadline passed", -1000, false, false, false},
      {"short deadline", 20, false, false, false},
      {"wake-up pending", kHour, true, false, false},
      {"woken while asleep", kHour, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Gate go;
    // Starts opposite to the expected value, so a sleep that never assigned it fails the check.
    bool result = !c.expected;
    time::Time deadline;
    Coop coop([&](CoopThread& self) {
      go.pass();
      // Taken inside the work after the gate, so the hour-long cases measure from when sleep
      // begins.
      deadline = time::deadlineAfter(c.milliseconds);
      result = self.sleep(deadline);
    });
    coop.thread.run();
    // Issued while the work waits at the gate, so the wake-up is already pending when sleep
    // starts; per the table, sleep then returns false at once.
    if (c.wakeBeforeSleep) coop.thread.wakeUp();
    go.open();
    if (c.wakeWhileAsleep) {
      // A sleeping work counts as paused, so this returns only once the sleep has begun.
      coop.thread.waitPaused();
      coop.thread.wakeUp();
    }
    coop.thread.waitReturned();
    coop.thread.join();
    EXPECT_EQ(c.expected, result);
    time::MonotonicClock clock;
    clock.update();
    // Only the hour-long cases may end before their deadline; the others must have run past it.
    // deadline is read after join, once the work has finished writing it.
    EXPECT_EQ(c.milliseconds == kHour, clock.time() < deadline);
  }
}

TEST(CoopThread, WaitingForAReturnedWorkIsAUsageError) {
  Coop coop([](CoopThread&) {});
  coop.thread.run();
  coop.thread.waitReturned();
  expectErrorText<UsageError>([&] { coop.thread.waitPaused(); }, "CoopThread has returned",
                              "waitPaused");
  expectErrorText<UsageError>([&] { coop.thread.waitRunning(); }, "CoopThread has returned",
                              "waitRunning");
  coop.thread.waitReturned();  // returns at once
  coop.thread.join();
}

TEST(CoopThread, PauseAndSleepFromAnotherThreadAreUsageErrors) {
  Gate finish;
  // The gate keeps the work alive, so the thread exists while the test calls pause and sleep on it
  // from outside.
  Coop coop([&](CoopThread&) { finish.pass(); });
  coop.thread.run();
  expectErrorText<UsageError>([&] { coop.thread.pause(); }, "Pause called from foreign thread",
                              "pause");
  expectErrorText<UsageError>([&] { coop.thread.sleep(time::deadlineAfter(-1)); },
                              "Pause called from foreign thread", "sleep");
  finish.open();
  coop.thread.join();
}

TEST(CoopThread, WaitingOnItselfIsAUsageError) {
  bool checked = false;
  Coop coop([&](CoopThread& self) {
    expectErrorText<UsageError>([&] { self.waitPaused(); }, "Can't wait on myself to pause",
                                "waitPaused");
    expectErrorText<UsageError>([&] { self.waitRunning(); },
                                "Can't wait on myself to enter running state", "waitRunning");
    expectErrorText<UsageError>([&] { self.waitReturned(); }, "Can't wait on myself to return",
                                "waitReturned");
    checked = true;
  });
  coop.thread.run();
  coop.thread.join();
  EXPECT_TRUE(checked) << "the work did not run";
}

TEST(CoopThread, OperationsNeedARunningThread) {
  Coop coop([](CoopThread&) {});
  struct {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"pause", [&] { coop.thread.pause(); }},
      {"sleep", [&] { coop.thread.sleep(time::deadlineAfter(-1)); }},
      {"waitPaused", [&] { coop.thread.waitPaused(); }},
      {"waitRunning", [&] { coop.thread.waitRunning(); }},
      {"waitReturned", [&] { coop.thread.waitReturned(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without run there is no thread to identify, so every operation fails in the ID lookup before
    // any other check.
    expectErrorText<RuntimeError>(c.call, "Can't get ID for non-existing thread",
                                  "throwGetIdError");
  }
}

TEST(CoopThread, RaisingWorkIsReportedAndReleasesWaiters) {
  RuntimeError error("collector failed");
  error.setLocation(Exception::m_off, 0, "");
  pid_t tid = 0;
  Coop coop([&](CoopThread&) {
    tid = ::gettid();
    error.throwCopy();
  });
  // Started before run, so the report written by the dying thread is captured.
  StderrCapture capture;
  coop.thread.run();
  coop.thread.waitReturned();  // hangs if the failure skipped the return mark
  coop.thread.join();
  // tid is read after join, which orders the read after the work's write.
  EXPECT_EQ("Thread coop (" + std::to_string(tid) + ") died with RYV exception:\n" +
                fullReport(error) + "\n",
            capture.finish());
}

TEST(CoopThread, RunAgainStartsWithoutARequest) {
  std::vector<int> requests;
  Gate* current = nullptr;
  Coop coop([&](CoopThread& self) {
    // current is swapped only while the thread is joined, so each run waits at its own gate.
    current->pass();
    requests.push_back(self.request());
  });
  Gate first;
  current = &first;
  coop.thread.run();
  // Sent while the first run waits at its gate, so that run sees REQUEST_WAKE_UP. The second run
  // gets no request and sees REQUEST_CONTINUE, so a new run starts without the old request.
  coop.thread.wakeUp();
  first.open();
  coop.thread.join();
  Gate second;
  current = &second;
  coop.thread.run();
  second.open();
  coop.thread.join();
  EXPECT_EQ((std::vector<int>{CoopThread::REQUEST_WAKE_UP, CoopThread::REQUEST_CONTINUE}),
            requests);
}

TEST(CoopThread, IsCooperative) {
  Coop coop([](CoopThread&) {});
  // Checked through a reference to the CppThread base.
  const CppThread& asCppThread = coop.thread;
  EXPECT_TRUE(asCppThread.isCoop());
}

}  // namespace
}  // namespace ryv::thread
