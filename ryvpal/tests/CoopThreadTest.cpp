#include <unistd.h>

#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ryvpal/Errors.h"
#include "ryvpal/thread/Thread.h"
#include "ryvpal/time/Clock.h"

namespace ryv::thread {
namespace {

using ryv::test::StderrCapture;
using Failure = std::pair<std::string, std::string>;

// A cooperative thread whose work is a function of the thread.
struct Coop : CoopThread::ICoopThread {
  explicit Coop(std::function<void(CoopThread&)> body) : work(std::move(body)) {}
  void run() override { work(thread); }

  std::function<void(CoopThread&)> work;
  CoopThread thread{*this, "coop"};
};

// A one-time signal from the test to the work (or back).
class Gate {
 public:
  void open() { promise_.set_value(); }
  void pass() const { future_.wait(); }

 private:
  std::promise<void> promise_;
  std::shared_future<void> future_ = promise_.get_future().share();
};

template <class E>
Failure failureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const E& e) {
    return {e.text(), e.function()};
  }
  return {"<nothing raised>", ""};
}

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
  coop.thread.requestPause();
  EXPECT_EQ(CoopThread::REQUEST_PAUSE, coop.thread.request());
  requested.open();
  coop.thread.waitPaused();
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
    bool result = !c.expected;
    time::Time deadline;
    Coop coop([&](CoopThread& self) {
      go.pass();
      deadline = time::deadlineAfter(c.milliseconds);
      result = self.sleep(deadline);
    });
    coop.thread.run();
    if (c.wakeBeforeSleep) coop.thread.wakeUp();
    go.open();
    if (c.wakeWhileAsleep) {
      coop.thread.waitPaused();
      coop.thread.wakeUp();
    }
    coop.thread.waitReturned();
    coop.thread.join();
    EXPECT_EQ(c.expected, result);
    time::MonotonicClock clock;
    clock.update();
    EXPECT_EQ(c.milliseconds == kHour, clock.time() < deadline);
  }
}

TEST(CoopThread, WaitingForAReturnedWorkIsAUsageError) {
  Coop coop([](CoopThread&) {});
  coop.thread.run();
  coop.thread.waitReturned();
  EXPECT_EQ(Failure("CoopThread has returned", "waitPaused"),
            failureOf<UsageError>([&] { coop.thread.waitPaused(); }));
  EXPECT_EQ(Failure("CoopThread has returned", "waitRunning"),
            failureOf<UsageError>([&] { coop.thread.waitRunning(); }));
  coop.thread.waitReturned();  // returns at once
  coop.thread.join();
}

TEST(CoopThread, PauseAndSleepFromAnotherThreadAreUsageErrors) {
  Gate finish;
  Coop coop([&](CoopThread&) { finish.pass(); });
  coop.thread.run();
  EXPECT_EQ(Failure("Pause called from foreign thread", "pause"),
            failureOf<UsageError>([&] { coop.thread.pause(); }));
  EXPECT_EQ(Failure("Pause called from foreign thread", "sleep"),
            failureOf<UsageError>([&] { coop.thread.sleep(time::deadlineAfter(-1)); }));
  finish.open();
  coop.thread.join();
}

TEST(CoopThread, WaitingOnItselfIsAUsageError) {
  std::vector<Failure> failures;
  Coop coop([&](CoopThread& self) {
    failures.push_back(failureOf<UsageError>([&] { self.waitPaused(); }));
    failures.push_back(failureOf<UsageError>([&] { self.waitRunning(); }));
    failures.push_back(failureOf<UsageError>([&] { self.waitReturned(); }));
  });
  coop.thread.run();
  coop.thread.join();
  const std::vector<Failure> expected = {
      {"Can't wait on myself to pause", "waitPaused"},
      {"Can't wait on myself to enter running state", "waitRunning"},
      {"Can't wait on myself to return", "waitReturned"},
  };
  EXPECT_EQ(expected, failures);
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
    EXPECT_EQ(Failure("Can't get ID for non-existing thread", "throwGetIdError"),
              failureOf<RuntimeError>(c.call));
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
  StderrCapture capture;
  coop.thread.run();
  coop.thread.waitReturned();  // hangs if the failure skipped the return mark
  coop.thread.join();
  EXPECT_EQ("Thread coop (" + std::to_string(tid) + ") died with RYV exception:\n" +
                fullReport(error) + "\n",
            capture.finish());
}

TEST(CoopThread, RunAgainStartsWithoutARequest) {
  std::vector<int> requests;
  Gate* current = nullptr;
  Coop coop([&](CoopThread& self) {
    current->pass();
    requests.push_back(self.request());
  });
  Gate first;
  current = &first;
  coop.thread.run();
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
  const CppThread& asCppThread = coop.thread;
  EXPECT_TRUE(asCppThread.isCoop());
}

}  // namespace
}  // namespace ryv::thread
