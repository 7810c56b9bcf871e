#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ryvpal/Errors.h"
#include "ryvpal/RyvPal.h"
#include "ryvpal/fs/File.h"
#include "ryvpal/thread/Condition.h"
#include "ryvpal/time/Clock.h"

using ::testing::EndsWith;
using ::testing::HasSubstr;

namespace ryv {
namespace {

pid_t currentThreadId() {
  return static_cast<pid_t>(::syscall(SYS_gettid));
}

// Waits until `signal` is no longer pending for the process (a thread took
// it); false after ten seconds.
bool waitUntilNotPending(int signal) {
  for (int waited = 0; waited < 10000; ++waited) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("ShdPnd:", 0) != 0) continue;
      const unsigned long long pending = std::stoull(line.substr(7), nullptr, 16);
      if (!(pending & (1ULL << (signal - 1)))) return true;
    }
    ::usleep(1000);
  }
  return false;
}

// The kernel names of this process's threads.
std::vector<std::string> threadNames() {
  std::vector<std::string> names;
  DIR* tasks = ::opendir("/proc/self/task");
  while (const dirent* task = tasks ? ::readdir(tasks) : nullptr) {
    if (task->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  if (tasks) ::closedir(tasks);
  return names;
}

bool hasThread(const std::string& name) {
  const auto names = threadNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// A new thread names itself once it runs: give it a moment.
bool threadAppears(const std::string& name) {
  for (int i = 0; i < 500; ++i) {
    if (hasThread(name)) return true;
    ::usleep(10000);
  }
  return false;
}

// Shared record of the quit handlers' calls, in call order.
struct Calls {
  thread::Condition condition;
  std::vector<const IQuitHandler*> order;
  std::vector<pid_t> threads;
  // The signal and the sender of each request, as the platform hands them on.
  std::vector<int> signals;
  std::vector<pid_t> senders;

  bool waitFor(std::size_t count) {
    const time::Time deadline = time::deadlineAfter(5000);
    condition.lock();
    while (order.size() < count && condition.waitTimed(deadline)) {
    }
    const bool arrived = order.size() >= count;
    condition.unlock();
    return arrived;
  }
  std::vector<const IQuitHandler*> calls() {
    condition.lock();
    auto copy = order;
    condition.unlock();
    return copy;
  }
};

class RecordingQuitHandler : public IQuitHandler {
 public:
  Calls* calls = nullptr;
  std::atomic<bool> raises{false};

  void onQuit() override {
    // Read before the call is recorded: a test that waits for the record
    // may change it at once.
    const bool raise = raises;
    calls->condition.lock();
    calls->order.push_back(this);
    calls->threads.push_back(currentThreadId());
    calls->signals.push_back(RyvPal::m_instance->quitRequest().si_signo);
    calls->senders.push_back(RyvPal::m_instance->quitRequest().si_pid);
    calls->condition.signalAll();
    calls->condition.unlock();
    if (raise) RYV_RAISE(RuntimeError("quit handler failed"), "onQuit");
  }
};

TEST(RyvPal, StartsAndStopsThePlatformLayer) {
  test::SignalMaskGuard keepMask;
  EXPECT_EQ(nullptr, RyvPal::m_instance);
  {
    RyvPal pal(true, false, 4);
    EXPECT_EQ(&pal, RyvPal::m_instance);
    EXPECT_FALSE(pal.isSignalHandlerDeferred());
    EXPECT_TRUE(threadAppears("signal handler"));
    ASSERT_NE(nullptr, fs::File::m_null_in);
    ASSERT_NE(nullptr, fs::File::m_null_out);
    EXPECT_TRUE(fs::File::m_null_in->isOpen());
    EXPECT_EQ(&ryvpal_terminate, std::get_terminate());
  }
  EXPECT_EQ(nullptr, RyvPal::m_instance);
  EXPECT_EQ(nullptr, fs::File::m_null_in);
  EXPECT_FALSE(hasThread("signal handler")) << "shut-down joins the handler thread";
}

// The quit handlers outlive the platform layer, whose handler thread may
// still be inside one of them when the test's last wait returns.
TEST(RyvPal, QuitSignalsReachEveryHandlerOnceInPointerOrder) {
  test::SignalMaskGuard keepMask;
  Calls calls;
  RecordingQuitHandler handlers[3];
  for (auto& h : handlers)
    h.calls = &calls;
  RyvPal pal(true, false, 4);
  pal.addQuitHandler(&handlers[2]);
  pal.addQuitHandler(&handlers[0]);
  pal.addQuitHandler(&handlers[1]);
  pal.addQuitHandler(&handlers[0]);  // a second registration changes nothing
  RecordingQuitHandler neverAdded;
  pal.removeQuitHandler(&neverAdded);

  ASSERT_EQ(0, ::kill(::getpid(), SIGINT));
  ASSERT_TRUE(calls.waitFor(3));
  ASSERT_EQ(0, ::kill(::getpid(), SIGTERM));
  ASSERT_TRUE(calls.waitFor(6));
  pal.removeQuitHandler(&handlers[1]);
  ASSERT_EQ(0, ::kill(::getpid(), SIGTERM));
  ASSERT_TRUE(calls.waitFor(8));

  const IQuitHandler* h0 = &handlers[0];
  const IQuitHandler* h1 = &handlers[1];
  const IQuitHandler* h2 = &handlers[2];
  EXPECT_EQ((std::vector<const IQuitHandler*>{h0, h1, h2, h0, h1, h2, h0, h2}), calls.calls());
  calls.condition.lock();
  for (const pid_t thread : calls.threads)
    EXPECT_NE(currentThreadId(), thread);
  EXPECT_EQ((std::vector<int>{SIGINT, SIGINT, SIGINT, SIGTERM, SIGTERM, SIGTERM, SIGTERM, SIGTERM}),
            calls.signals);
  EXPECT_EQ(std::vector<pid_t>(8, ::getpid()), calls.senders);
  calls.condition.unlock();
}

// A request that comes while no handler is registered (a program still
// constructing the object that handles it) is not lost: the first handler
// added receives it, once.
TEST(RyvPal, QuitRequestWithoutHandlerWaitsForTheFirstOneAdded) {
  test::SignalMaskGuard keepMask;
  Calls calls;
  RecordingQuitHandler handler;
  handler.calls = &calls;
  {
    RyvPal pal(true, false, 4);
    ASSERT_EQ(0, ::kill(::getpid(), SIGTERM));
    // The handler thread has taken the request, with nobody to give it to.
    ASSERT_TRUE(waitUntilNotPending(SIGTERM));
    pal.addQuitHandler(&handler);
    ASSERT_TRUE(calls.waitFor(1));
  }
  // The platform layer is gone: no later call can come.
  EXPECT_EQ(1u, calls.calls().size());
  calls.condition.lock();
  EXPECT_EQ(std::vector<int>{SIGTERM}, calls.signals);
  calls.condition.unlock();
}

TEST(RyvPal, RaisingQuitHandlerIsReportedAndSkipsTheRest) {
  test::SignalMaskGuard keepMask;
  Calls calls;
  RecordingQuitHandler handlers[2];
  for (auto& h : handlers)
    h.calls = &calls;
  RyvPal pal(true, false, 4);
  RecordingQuitHandler& first = &handlers[0] < &handlers[1] ? handlers[0] : handlers[1];
  first.raises = true;
  pal.addQuitHandler(&handlers[0]);
  pal.addQuitHandler(&handlers[1]);

  test::StderrCapture capture;
  ASSERT_EQ(0, ::kill(::getpid(), SIGTERM));
  ASSERT_TRUE(calls.waitFor(1));
  first.raises = false;  // the next request reaches both again
  ASSERT_EQ(0, ::kill(::getpid(), SIGTERM));
  ASSERT_TRUE(calls.waitFor(3));
  const std::string errors = capture.finish();

  EXPECT_EQ((std::vector<const IQuitHandler*>{&first, &handlers[0], &handlers[1]}), calls.calls());
  EXPECT_EQ(0u, errors.find("Error processing quit event:\n\n\n#1)\n")) << errors;
  EXPECT_THAT(errors, HasSubstr("quit handler failed")) << errors;
}

TEST(RyvPal, DeferredHandlerStartsOnRequestWithSignalsBlockedBefore) {
  test::SignalMaskGuard keepMask;
  Calls calls;
  RecordingQuitHandler handler;
  handler.calls = &calls;
  RyvPal pal(true, true, 4);
  EXPECT_TRUE(pal.isSignalHandlerDeferred());
  EXPECT_FALSE(hasThread("signal handler"));
  sigset_t mask;
  ASSERT_EQ(0, ::pthread_sigmask(SIG_BLOCK, nullptr, &mask));
  EXPECT_EQ(1, ::sigismember(&mask, SIGINT));
  EXPECT_EQ(1, ::sigismember(&mask, SIGTERM));

  pal.addQuitHandler(&handler);
  ASSERT_EQ(0, ::kill(::getpid(), SIGTERM));  // stays pending until the thread runs
  pal.startSignalHandler();
  EXPECT_FALSE(pal.isSignalHandlerDeferred());
  EXPECT_TRUE(threadAppears("signal handler"));
  ASSERT_TRUE(calls.waitFor(1));
}

// Runs `body` in a forked child with standard error on a pipe; returns what it
// wrote and its wait status.
std::pair<std::string, int> runChild(void (*body)()) {
  int ends[2];
  if (::pipe(ends) != 0) return {"pipe failed", -1};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(ends[1], 2);
    ::close(ends[0]);
    body();
    ::_exit(0);
  }
  ::close(ends[1]);
  const std::string text = test::readAll(ends[0]);
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return {text, status};
}

TEST(RyvPalTerminate, ReportsWhatNobodyCaughtAndAborts) {
  struct Case {
    const char* name;
    void (*body)();
    std::string middle;
  } cases[] = {
      {"ryv exception",
       [] {
         RyvPal pal(true, false, 4);
         try {
           RYV_RAISE(RuntimeError("lost"), "somewhere");
         } catch (...) {
           std::terminate();
         }
       },
       "ryv::Exception:\n\n#1)\n\tException occured at \"ryvpal/tests/RyvPalTest.cpp"},
      {"std exception",
       [] {
         RyvPal pal(true, false, 4);
         try {
           throw std::runtime_error("plain");
         } catch (...) {
           std::terminate();
         }
       },
       "std::exception:\n\nplain\n"},
      {"other type",
       [] {
         RyvPal pal(true, false, 4);
         try {
           throw 42;
         } catch (...) {
           std::terminate();
         }
       },
       "unknown exception type\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [errors, status] = runChild(c.body);
    ASSERT_TRUE(WIFSIGNALED(status)) << errors;
    EXPECT_EQ(SIGABRT, WTERMSIG(status));
    EXPECT_EQ(0u, errors.find(">>> unhandled exception occured <<<\n\n" + c.middle)) << errors;
    const std::string ending = "Terminating program\n\n";
    EXPECT_THAT(errors, EndsWith(ending)) << errors;
  }
}

}  // namespace
}  // namespace ryv
