/*
 * Tests signal::Handler, which runs a thread that takes signals and calls each INotify registered
 * for them. The tests also cover blockSignals, Set::m_original, signalProc, signalThread and
 * signalText. Recorder stores each signal's number, delivering kernel thread and sender under a
 * Condition, and wakes waitFor. The tests send signals to their own process and wait on a Recorder
 * before checking. The fixture blocks signals in SetUp and keeps a test::SignalMaskGuard for the
 * test's lifetime.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "ExpectRaised.h"
#include "TestSupport.h"
#include "ryvpal/Errors.h"
#include "ryvpal/signal/Handler.h"
#include "ryvpal/signal/Sender.h"
#include "ryvpal/signal/Set.h"
#include "ryvpal/thread/Condition.h"
#include "ryvpal/time/Clock.h"

using ::testing::HasSubstr;

namespace ryv::signal {
namespace {

// SYS_gettid gives the kernel thread id, the same kind of number as
// handler.thread().id().friendlyId().
pid_t currentThreadId() {
  return static_cast<pid_t>(::syscall(SYS_gettid));
}

// Records the signals it gets and the kernel thread that delivered them; a
// waiter is told of each one.
class Recorder : public Handler::INotify {
 public:
  explicit Recorder(bool raises = false) : raises_(raises) {}

  // The record is made and waiters are woken before any raise, and the condition is unlocked
  // first, so a raising recorder leaves no lock held.
  void notify(int signal, const siginfo_t& info) override {
    condition_.lock();
    received_.push_back(signal);
    threads_.push_back(currentThreadId());
    senders_.push_back(info.si_pid);
    condition_.signalAll();
    condition_.unlock();
    if (raises_) RYV_RAISE(RuntimeError("notifier failed"), "notify");
  }

  // Waits until `count` signals arrived or five seconds passed.
  bool waitFor(std::size_t count) {
    const time::Time deadline = time::deadlineAfter(5000);
    condition_.lock();
    // waitTimed returns false once the deadline passes. The loop rechecks the count after every
    // wake-up.
    while (received_.size() < count && condition_.waitTimed(deadline)) {
    }
    const bool arrived = received_.size() >= count;
    condition_.unlock();
    return arrived;
  }

  std::vector<int> received() {
    condition_.lock();
    auto copy = received_;
    condition_.unlock();
    return copy;
  }
  std::vector<pid_t> threads() {
    condition_.lock();
    auto copy = threads_;
    condition_.unlock();
    return copy;
  }
  std::vector<pid_t> senders() {
    condition_.lock();
    auto copy = senders_;
    condition_.unlock();
    return copy;
  }

 private:
  bool raises_;
  thread::Condition condition_;
  std::vector<int> received_;
  std::vector<pid_t> threads_;
  std::vector<pid_t> senders_;
};

// Every test blocks the signals first, as platform start-up does, so that
// only the handler thread takes them.
class SignalHandler : public ::testing::Test {
 protected:
  void SetUp() override { blockSignals(true); }

  test::SignalMaskGuard mask_;
};

TEST_F(SignalHandler, DeliversEachSignalOnceInTheHandlerThread) {
  Handler handler;
  Recorder recorder;
  handler.add(SIGTERM, &recorder);
  // A notifier added after start still receives its signal, as the second kill shows.
  handler.start(SIGUSR1);
  handler.add(SIGINT, &recorder);  // taken up by the running thread

  ASSERT_EQ(0, ::kill(::getpid(), SIGTERM));
  ASSERT_TRUE(recorder.waitFor(1));
  ASSERT_EQ(0, ::kill(::getpid(), SIGINT));
  ASSERT_TRUE(recorder.waitFor(2));
  // The id is read while the thread still runs, before stop.
  const pid_t handlerThread = handler.thread().id().friendlyId();
  handler.stop();

  EXPECT_EQ((std::vector<int>{SIGTERM, SIGINT}), recorder.received());
  EXPECT_NE(currentThreadId(), handlerThread);
  EXPECT_EQ((std::vector<pid_t>{handlerThread, handlerThread}), recorder.threads());
  for (const pid_t sender : recorder.senders())
    EXPECT_EQ(::getpid(), sender);
}

TEST_F(SignalHandler, NotifiersOfOneSignalAreCalledDespiteAFailingOne) {
  Handler handler;
  // The failing recorder is registered first, so the other two show that its raise does not cut
  // the list short.
  Recorder failing(true), first, second;
  handler.start(SIGUSR1);
  handler.add(SIGUSR2, &failing);
  handler.add(SIGUSR2, &first);
  handler.add(SIGUSR2, &second);

  test::StderrCapture capture;
  ASSERT_EQ(0, ::kill(::getpid(), SIGUSR2));
  ASSERT_TRUE(first.waitFor(1));
  ASSERT_TRUE(second.waitFor(1));
  ASSERT_TRUE(failing.waitFor(1));
  // A second delivery shows that the handler thread survived the raise.
  ASSERT_EQ(0, ::kill(::getpid(), SIGUSR2));
  ASSERT_TRUE(first.waitFor(2)) << "the thread goes on after a failing notifier";
  handler.stop();
  const std::string errors = capture.finish();

  EXPECT_EQ(2u, failing.received().size());
  EXPECT_EQ(2u, second.received().size());
  EXPECT_THAT(errors, HasSubstr("handle: Got an exception:\n\n#1)\n")) << errors;
  EXPECT_THAT(errors, HasSubstr("notifier failed")) << errors;
}

TEST_F(SignalHandler, RemovedNotifiersGetNothing) {
  Handler handler;
  Recorder kept, removed;
  handler.start(SIGUSR1);
  handler.add(SIGUSR2, &kept);
  handler.add(SIGUSR2, &removed);
  // The notifier is removed before any signal arrives, so it must receive none.
  handler.remove(SIGUSR2, &removed);
  ASSERT_EQ(0, ::kill(::getpid(), SIGUSR2));
  ASSERT_TRUE(kept.waitFor(1));
  handler.stop();
  EXPECT_TRUE(removed.received().empty());

  // Removing a notifier twice raises UsageError, and so does removing one for a signal that was
  // never added.
  ryv::test::expectErrorText<UsageError>([&] { handler.remove(SIGUSR2, &removed); },
                                         "tried to remove non-registered signal", "remove");
  EXPECT_THROW(handler.remove(SIGHUP, &kept), UsageError);
}

// Stopping a handler that does not run changes nothing: it starts and
// delivers afterwards, and again after a second stop.
TEST_F(SignalHandler, StopWithoutStartAndTwice) {
  Handler handler;
  EXPECT_NO_THROW(handler.stop());
  Recorder recorder;
  handler.add(SIGUSR2, &recorder);
  handler.start(SIGUSR1);
  ASSERT_EQ(0, ::kill(::getpid(), SIGUSR2));
  EXPECT_TRUE(recorder.waitFor(1));
  handler.stop();
  EXPECT_NO_THROW(handler.stop());
  handler.start(SIGUSR1);
  ASSERT_EQ(0, ::kill(::getpid(), SIGUSR2));
  EXPECT_TRUE(recorder.waitFor(2));
  handler.stop();
}

// The block reaches threads created afterwards, and writing to a pipe
// without reader then reports EPIPE instead of ending the process.
TEST(SignalMask, BlockedInNewThreadsAndWritesReportEpipe) {
  test::SignalMaskGuard keepMask;
  // Passing false blocks SIGPIPE, SIGUSR1 and SIGUSR2 but leaves the quit signals as they were at
  // start.
  blockSignals(false);
  sigset_t inThread;
  pthread_t thread;
  ASSERT_EQ(0, ::pthread_create(
                   &thread, nullptr,
                   [](void* mask) -> void* {
                     ::pthread_sigmask(SIG_BLOCK, nullptr, static_cast<sigset_t*>(mask));
                     return nullptr;
                   },
                   &inThread));
  ASSERT_EQ(0, ::pthread_join(thread, nullptr));
  for (const int signal : {SIGPIPE, SIGUSR1, SIGUSR2}) {
    SCOPED_TRACE(signalText(signal));
    EXPECT_EQ(1, ::sigismember(&inThread, signal));
  }
  EXPECT_EQ(::sigismember(&Set::m_original, SIGINT), ::sigismember(&inThread, SIGINT))
      << "quit signals stay as they were unless asked for";

  int ends[2];
  ASSERT_EQ(0, ::pipe(ends));
  ::close(ends[0]);
  // With SIGPIPE blocked, a write to a pipe without a reader fails with EPIPE instead of ending
  // the process.
  EXPECT_EQ(-1, ::write(ends[1], "x", 1));
  EXPECT_EQ(EPIPE, errno);
  ::close(ends[1]);
}

TEST(SignalMask, OriginalIsTheMaskBeforeMain) {
  sigset_t now;
  ASSERT_EQ(0, ::pthread_sigmask(SIG_BLOCK, nullptr, &now));
  for (const int signal : {SIGPIPE, SIGUSR1, SIGUSR2, SIGINT, SIGTERM}) {
    SCOPED_TRACE(signalText(signal));
    // This holds only while every earlier test restores the mask it changed.
    EXPECT_EQ(::sigismember(&now, signal), ::sigismember(&Set::m_original, signal));
  }
}

TEST(SignalSender, SignalsProcessesAndThreads) {
  const pid_t child = ::fork();
  ASSERT_NE(-1, child);
  // The child pauses until a signal arrives, so only the SIGKILL can end it.
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  signalProc(SIGKILL, child);
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(SIGKILL, WTERMSIG(status));

  // The reaped child's id is free now.
  ryv::test::expectSystemError<NoSuchProcessError>([&] { signalProc(SIGTERM, child); }, ESRCH,
                                                   "signalProc");
  EXPECT_EQ("Terminated", signalText(SIGTERM));
}

TEST_F(SignalHandler, SignalThreadReachesTheHandler) {
  Handler handler;
  Recorder recorder;
  handler.start(SIGUSR1);
  handler.add(SIGUSR2, &recorder);
  // The signal is directed at the handler's own thread rather than at the process.
  signalThread(SIGUSR2, handler.thread().id());
  ASSERT_TRUE(recorder.waitFor(1));
  handler.stop();
  EXPECT_EQ((std::vector<int>{SIGUSR2}), recorder.received());
}

}  // namespace
}  // namespace ryv::signal
