/*
 * Exercises the Shepherd that Child::m_shepherd points to. It collects the exit statuses of
 * registered children for waitTimed and Child::wait, and calls a child's INotify once the child
 * ends. It reports three cases on standard error: a stray child, a failing system wait, and a
 * callback that raises a platform error. Shepherd::teardown stops it, and a later Child::create
 * starts a new one lazily, unless a RyvPal has deferred its signal handler. A test that leaves
 * children no shepherd will collect calls reapLeftovers.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "BlockedChild.h"
#include "ExpectRaised.h"
#include "TestSupport.h"
#include "ryvpal/Errors.h"
#include "ryvpal/RyvPal.h"
#include "ryvpal/proc/Child.h"
#include "ryvpal/proc/Shepherd.h"

namespace ryv::proc {
namespace {

using test::BlockedChild;

// Reaps the children left when no shepherd runs any more.
void reapLeftovers() {
  // A blocking waitpid on any child returns -1 once none are left, which ends the loop.
  while (::waitpid(-1, nullptr, 0) > 0) {
  }
}

int exitCode(int status) {
  // A child killed by a signal yields -1, so it can never match an expected exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class CountingNotify : public Child::INotify {
 public:
  void childFinished(Child&) override { ++calls; }
  int calls = 0;  // read once the child's status has been picked up
};

TEST(Shepherd, StatusStaysUntilPickedUpWhenTheOwnerIsGone) {
  // The test runs once without a callback and once with one, to show that a destroyed owner is
  // skipped either way.
  for (const bool withNotify : {false, true}) {
    SCOPED_TRACE(withNotify);
    CountingNotify notify;
    std::optional<BlockedChild> blocked(std::in_place, 4);
    if (withNotify) blocked->child.setNotify(&notify);
    blocked->child.create();
    const int pid = blocked->child.pid;
    blocked.reset();  // destroys the owner and lets the child end

    int status = 0;
    // The status outlives its owner. A timeout of nullopt waits without limit.
    ASSERT_TRUE(Child::m_shepherd->waitTimed(pid, status, std::nullopt));
    EXPECT_EQ(4, exitCode(status));
    EXPECT_EQ(0, notify.calls) << "a destroyed owner is not called back";
    // Picking the status up removes the entry, so a second wait raises at once, even with a
    // timeout of zero.
    ryv::test::expectErrorText<UsageError>([&] { Child::m_shepherd->waitTimed(pid, status, 0); },
                                           "tried to wait on non-existent child", "waitTimed");
  }
}

TEST(Shepherd, ChildForkedBehindItsBackIsReported) {
  BlockedChild blocked(0);
  blocked.child.create();  // the collector now waits for any child
  test::StderrCapture errors;
  // This fork is never registered. The collector, which waits for any child, sees an unknown pid
  // and names it.
  const pid_t stray = ::fork();
  if (stray == 0) ::_exit(3);
  ASSERT_NE(-1, stray);
  EXPECT_EQ("process collector: Got info for not registered child: " + std::to_string(stray) + "\n",
            errors.nextLine());
  blocked.release();
  EXPECT_EQ(0, blocked.child.wait().code());
}

TEST(Shepherd, FailingSystemWaitIsReported) {
  // The process must have no children, so that the collector's wait fails once the only registered
  // pid is not a child.
  ASSERT_EQ(-1, ::waitpid(-1, nullptr, WNOHANG)) << "this test needs a process without children";
  Child started;
  started.args = {"/bin/sh", "-c", "exit 0"};
  started.create();
  ASSERT_EQ(0, started.wait().code());
  {
    test::StderrCapture errors;
    // Registered, but not a child of this process.
    Shepherd& shepherd = *Child::m_shepherd;
    shepherd.lock();
    // The process's own pid is registered as if it were a child. The collector's system wait for
    // it fails, and the failure is reported.
    shepherd.add(::getpid(), nullptr);
    shepherd.unlock();
    EXPECT_EQ("process collector: Error waiting for childs ...\n", errors.nextLine());
  }
  // Teardown after the failed wait still clears m_shepherd.
  Shepherd::teardown();
  EXPECT_EQ(nullptr, Child::m_shepherd);
  reapLeftovers();
}

// Raises the exception of its kind.
class RaisingNotify : public Child::INotify {
 public:
  explicit RaisingNotify(bool platformError) : platformError_(platformError) {}
  void childFinished(Child&) override {
    if (platformError_) RYV_RAISE(RuntimeError("callback failed"), "childFinished");
    throw std::runtime_error("callback failed");
  }

 private:
  bool platformError_;
};

TEST(Shepherd, RaisingCallbackIsReportedOrSwallowed) {
  for (const bool platformError : {true, false}) {
    SCOPED_TRACE(platformError);
    RaisingNotify notify(platformError);
    Child child;
    // This stays empty for std::runtime_error, which the collector swallows without output. Only
    // an ryv Exception is reported.
    std::string expected;
    if (platformError) {
      try {
        // Calling the callback directly yields the same exception, so fullReport builds the exact
        // text the collector is expected to print.
        notify.childFinished(child);
      } catch (const Exception& e) {
        expected = "checkCB: callback has thrown an exception:\n" + fullReport(e) + "\n";
      }
    }
    child.args = {"/bin/sh", "-c", "exit 2"};
    child.setNotify(&notify);
    test::StderrCapture errors;
    child.create();
    EXPECT_EQ(expected, errors.next(expected.size()));
    // The callback has returned once the status can be picked up.
    EXPECT_EQ(2, child.wait().code());
    // A marker written afterwards shows that nothing else reached standard error.
    std::cerr << "end\n";
    EXPECT_EQ("end\n", errors.nextLine());
  }
}

// Waits from the collector thread for another child's status.
class WaitingForOtherNotify : public Child::INotify {
 public:
  explicit WaitingForOtherNotify(int other) : other_(other) {}
  void childFinished(Child&) override {
    try {
      int status = 0;
      // This runs on the collector thread. Waiting there for a status not yet collected raises
      // instead of blocking, because only this thread could collect it.
      Child::m_shepherd->waitTimed(other_, status, std::nullopt);
      failure = "<nothing raised>";
    } catch (const RuntimeError& e) {
      failure = std::string(e.text()) + " in " + e.function();
    }
  }
  std::string failure;  // read once the child's status has been picked up

 private:
  int other_;
};

TEST(Shepherd, CollectorCannotWaitForAStatusNotThere) {
  BlockedChild other(0);
  other.child.create();
  WaitingForOtherNotify notify(other.child.pid);
  Child child;
  child.args = {"/bin/sh", "-c", "exit 0"};
  child.setNotify(&notify);
  child.create();
  EXPECT_EQ(0, child.wait().code());
  EXPECT_EQ("need no lock but my result's not there?! in wait", notify.failure);
  other.release();
  EXPECT_EQ(0, other.child.wait().code());
}

TEST(Shepherd, TeardownWithoutRunningChildrenReturnsAndANewOneStarts) {
  Child child;
  child.args = {"/bin/sh", "-c", "exit 1"};
  child.create();
  EXPECT_EQ(1, child.wait().code());
  Shepherd::teardown();
  EXPECT_EQ(nullptr, Child::m_shepherd);
  Shepherd::teardown();  // nothing left to stop

  // Creating again after teardown starts a fresh shepherd lazily.
  child.create();
  EXPECT_NE(nullptr, Child::m_shepherd);
  EXPECT_EQ(1, child.wait().code());
}

TEST(Shepherd, TeardownWithARunningChildReturns) {
  BlockedChild blocked(8);
  blocked.child.create();
  const int pid = blocked.child.pid;
  // Teardown returns even though the child still runs. That child is then left for the test to
  // reap itself.
  Shepherd::teardown();
  EXPECT_EQ(nullptr, Child::m_shepherd);

  blocked.release();
  int status = 0;
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0)) << "left unreaped";
  EXPECT_EQ(8, exitCode(status));
  reapLeftovers();
}

TEST(Shepherd, RefusesToStartWhileTheSignalHandlerIsDeferred) {
  // The test starts with no shepherd, so create has to initialize one.
  Shepherd::teardown();
  {
    RyvPal pal(true, true, 4);
    Child child;
    child.args = {"/bin/sh", "-c", "exit 0"};
    // While the signal handler is deferred, lazy start-up refuses, and no child is forked (pid
    // stays -1).
    ryv::test::expectErrorText<RuntimeError>(
        [&] { child.create(); }, "Tried to lazy-initialize shepherd before forking", "init");
    EXPECT_EQ(-1, child.pid);
    EXPECT_EQ(nullptr, Child::m_shepherd);

    pal.startSignalHandler();
    child.create();
    EXPECT_EQ(0, child.wait().code());
    EXPECT_NE(nullptr, Child::m_shepherd);
  }
  EXPECT_EQ(nullptr, Child::m_shepherd) << "platform shut-down stops the shepherd";
}

TEST(Shepherd, StartsOnceAPlatformLayerThatDeferredItIsGone) {
  Shepherd::teardown();
  { RyvPal pal(true, true, 4); }
  Child child;
  child.args = {"/bin/sh", "-c", "exit 4"};
  child.create();
  EXPECT_EQ(4, child.wait().code());
  EXPECT_NE(nullptr, Child::m_shepherd);
  Shepherd::teardown();
}

}  // namespace
}  // namespace ryv::proc
