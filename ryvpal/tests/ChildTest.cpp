/*
 * Tests Child, which forks a program with given arguments, environment, working directory,
 * descriptors and CPU set, then waits for it, signals it or has the shepherd's collector notify
 * about it. Most tests go through run, which puts the child's standard output and error on pipes,
 * reads both and waits for it. withoutLocation, operationOf, header and execReport rebuild the
 * exact report a failing child writes to its standard error, so tests can compare it with text
 * made in this process. ReplaceSelfHelper is a global test environment that lets a re-run of this
 * binary turn into another program before any test runs.
 */
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BlockedChild.h"
#include "ExpectRaised.h"
#include "TestSupport.h"
#include "ryvpal/Errors.h"
#include "ryvpal/fs/Ops.h"
#include "ryvpal/proc/Child.h"
#include "ryvpal/proc/Shepherd.h"
#include "ryvpal/signal/Set.h"
#include "ryvpal/thread/Condition.h"
#include "ryvpal/time/Clock.h"

// Declared here for environmentWith, which copies the current environment entry by entry.
extern char** environ;

namespace ryv::proc {
namespace {

using test::BlockedChild;
using test::TempDir;
using test::TestPipe;

// The program this test binary becomes when it is re-run with this variable
// set; see ReplaceSelfHelper.
constexpr const char* REPLACE_SELF_VARIABLE = "RYV_TEST_REPLACE_SELF";
// The script the replaced process runs; it writes to standard error, which
// the test framework leaves alone.
constexpr const char* REPLACE_SELF_SCRIPT = "echo replaced $$ >&2; exit 9";

// Re-run with REPLACE_SELF_VARIABLE, the test binary turns itself into that
// program before it runs any test.
class ReplaceSelfHelper : public ::testing::Environment {
 public:
  // In a normal run the variable is unset and nothing happens; when set, create(true) runs the
  // program so that it takes over this very process, which the ReplaceSelf test checks through the
  // shell's $$.
  void SetUp() override {
    const char* program = ::getenv(REPLACE_SELF_VARIABLE);
    if (!program) return;
    Child self;
    self.args = {program, "-c", REPLACE_SELF_SCRIPT};
    self.create(true);
  }
};

::testing::Environment* const replaceSelfHelper =
    ::testing::AddGlobalTestEnvironment(new ReplaceSelfHelper);

// A forked child's outcome with its standard output and error.
struct Outcome {
  // Stays -1 until run copies the child's pid, since the Child clears its own pid once waited on.
  int pid = -1;
  Result result;
  std::string out;
  std::string err;
};

// Runs `child` with its standard output and error on pipes and waits for it.
Outcome run(Child& child) {
  // The pid is copied before wait, because wait sets child.pid back to -1; both pipes are read
  // before waiting.
  TestPipe out, err;
  child.outFd = out.writeEnd();
  child.errFd = err.writeEnd();
  child.create();
  Outcome outcome;
  outcome.pid = child.pid;
  outcome.out = out.readAll();
  outcome.err = err.readAll();
  outcome.result = child.wait();
  return outcome;
}

Outcome runShell(const std::string& script) {
  Child child;
  child.args = {"/bin/sh", "-c", script};
  return run(child);
}

// The report of `e` with its location line replaced by "<location>".
std::string withoutLocation(const std::string& report) {
  // Makes reports comparable across builds, e.g. "A\n\tException occured at \"...(create)\"\nB"
  // becomes "A\n\t<location>\nB"; the newline ending the location line is kept because end points
  // at it.
  const std::string start = "\tException occured at \"";
  const auto begin = report.find(start);
  if (begin == std::string::npos) return report;
  const auto end = report.find('\n', begin);
  return report.substr(0, begin) + "\t<location>" + report.substr(end);
}

// The operation a report's location line names, like "create".
std::string operationOf(const std::string& report) {
  // Takes the text between the last '(' and the closing ')"\n' of the location line, e.g.
  // "...(setCWD)\"\n" gives "setCWD".
  const auto line = report.find("\tException occured at \"");
  const auto close = report.find(")\"\n", line);
  const auto open = report.rfind('(', close);
  if (line == std::string::npos || close == std::string::npos) return "<no location>";
  return report.substr(open + 1, close - open - 1);
}

// The line a child writes before its report, e.g. pid 4242 and "/bin/sh" give "In child process
// 4242 (/bin/sh):\n".
std::string header(int pid, const std::string& program) {
  return "In child process " + std::to_string(pid) + " (" + program + "):\n";
}

// The report a failed exec gives for `error`.
std::string execReport(int error) {
  // Raises the same OsError under the same operation name here, so the expected text uses the same
  // formatting and the same messages locale as the child's; the child ends its report with a
  // newline, hence the extra one.
  try {
    RYV_RAISE(OsError(error), "create");
  } catch (const Exception& e) {
    return withoutLocation(fullReport(e)) + "\n";
  }
}

// The expected pwd output uses the resolved path, so a temporary directory reached through a
// symbolic link still matches; failure gives a marker that no pwd output equals.
std::string realPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? resolved : "<unresolved>";
}

// The process's environment plus `extra`.
std::vector<std::string> environmentWith(const std::string& extra) {
  // Lets a child run with everything this process has plus one variable, as the ReplaceSelf test
  // needs.
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry)
    env.emplace_back(*entry);
  env.push_back(extra);
  return env;
}

// The signal mask as /proc shows it: bit n-1 for signal n.
std::uint64_t procMask(const sigset_t& set) {
  // Signals 1 to 64 cover the real-time ones; e.g. only SIGPIPE (13) set gives bit 12, 0x1000, as
  // SigBlk prints it in hex.
  std::uint64_t mask = 0;
  for (int signal = 1; signal <= 64; ++signal) {
    if (::sigismember(&set, signal) == 1) mask |= std::uint64_t{1} << (signal - 1);
  }
  return mask;
}

// A child killed by a signal reports code 255, and its text has no code line.
TEST(Child, ReportsExitCodesAndSignals) {
  struct Case {
    const char* script;
    bool killed;
    int code;
    int signal;
    const char* text;
  } cases[] = {
      {"exit 0", false, 0, 0, "finished: 1\nkilled: 0\ncode: 0"},
      {"exit 7", false, 7, 0, "finished: 1\nkilled: 0\ncode: 7"},
      {"exit 255", false, 255, 0, "finished: 1\nkilled: 0\ncode: 255"},
      {"kill -TERM $$", true, 255, SIGTERM, "finished: 1\nkilled: 1"},
      {"kill -KILL $$", true, 255, SIGKILL, "finished: 1\nkilled: 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const Outcome outcome = runShell(c.script);
    EXPECT_TRUE(outcome.result.finished);
    EXPECT_EQ(c.killed, outcome.result.killed());
    EXPECT_EQ(c.code, outcome.result.code());
    if (c.killed) {
      EXPECT_TRUE(WIFSIGNALED(outcome.result.status));
      EXPECT_EQ(c.signal, WTERMSIG(outcome.result.status));
    } else {
      EXPECT_TRUE(WIFEXITED(outcome.result.status));
      EXPECT_EQ(c.code, WEXITSTATUS(outcome.result.status));
    }
    EXPECT_EQ(c.text, outcome.result.text());
    std::ostringstream streamed;
    streamed << outcome.result;
    EXPECT_EQ(c.text, streamed.str());
  }
}

TEST(Child, EmptyProgramIsRejectedBeforeAnyProcess) {
  // Both no arguments and an empty program name are refused; pid still -1 shows no process was
  // forked.
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"", "-c"}}) {
    SCOPED_TRACE(args.size());
    Child child;
    child.args = args;
    ryv::test::expectErrorText<UsageError>([&] { child.create(); }, "No executable specified",
                                           "create");
    EXPECT_EQ(-1, child.pid);
  }
}

// Each missing or non-executable program is tried with the inherited environment and with one of
// its own; the child exits with kFailedCode, writes only to standard error, and its report names
// the create operation.
TEST(Child, ProgramThatCannotRunIsReportedWithCode125) {
  TempDir dir;
  const std::string notExecutable = dir / "not-executable";
  test::writeFile(notExecutable, "exit 0\n", 0644);
  struct Case {
    std::string program;
    std::vector<std::string> env;
    int error;
  } cases[] = {
      {"ryv-no-such-program", {}, ENOENT}, {"ryv-no-such-program", {"A=1"}, ENOENT},
      {dir / "missing", {"A=1"}, ENOENT},  {notExecutable, {}, EACCES},
      {notExecutable, {"A=1"}, EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + (c.env.empty() ? " inheriting" : " with env"));
    Child child;
    child.args = {c.program, "argument"};
    child.env = c.env;
    const Outcome outcome = run(child);
    EXPECT_TRUE(outcome.result.finished);
    EXPECT_EQ(Child::kFailedCode, outcome.result.code());
    EXPECT_EQ(header(outcome.pid, c.program) + execReport(c.error), withoutLocation(outcome.err));
    EXPECT_EQ("create", operationOf(outcome.err));
    EXPECT_EQ("", outcome.out);
  }
}

// The reasons a child gives are the system's texts in the messages locale,
// made before it starts: another thread busy with those texts (and
// gettext's locks) while the child starts neither blocks nor changes them.
TEST(Child, ReasonsComeFromAThreadedProcessInItsLocale) {
  // glibc's gettext guards its cache of translated texts with locks of its
  // own, which ThreadSanitizer does not see; and that tree starts children
  // by fork, not in the parent's memory.
  if (test::kUnderTsan) GTEST_SKIP() << "ThreadSanitizer cannot see glibc's gettext locks";
  // Saved so the locale can be set back at the end.
  const std::string before = ::setlocale(LC_MESSAGES, nullptr);
  ASSERT_NE(nullptr, ::setlocale(LC_MESSAGES, "de_DE.UTF-8")) << "no German locale";
  TempDir dir;
  const std::string notExecutable = dir / "not-executable";
  test::writeFile(notExecutable, "exit 0\n", 0644);
  std::atomic<bool> stop{false};
  // Keeps strerror_r busy on error numbers ENOENT to ENOENT+39 while 20 rounds of children fail to
  // exec.
  std::thread busy([&] {
    char text[256];
    while (!stop)
      ::strerror_r(ENOENT + static_cast<int>(::random() % 40), text, sizeof text);
  });
  const struct {
    std::string program;
    int error;
  } cases[] = {{dir / "missing", ENOENT}, {notExecutable, EACCES}};
  for (int round = 0; round < 20; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.program);
      Child child;
      child.args = {c.program};
      const Outcome outcome = run(child);
      EXPECT_EQ(Child::kFailedCode, outcome.result.code());
      EXPECT_EQ(header(outcome.pid, c.program) + execReport(c.error), withoutLocation(outcome.err));
    }
  }
  stop = true;
  busy.join();
  // Shows the German texts were really in use; otherwise the comparisons above would not test the
  // locale at all.
  EXPECT_NE(std::string::npos, execReport(ENOENT).find("Datei oder Verzeichnis nicht gefunden"))
      << "the German texts of the system are missing: " << execReport(ENOENT);
  ::setlocale(LC_MESSAGES, before.c_str());
}

TEST(Child, WorkingDirectoryThatCannotBeEnteredIsReportedWithCode125) {
  TempDir dir;
  test::writeFile(dir / "file");
  // A missing directory and a regular file; the expected report comes from fs::setCWD failing the
  // same way in this process.
  for (const std::string& cwd : {dir / "missing", dir / "file"}) {
    SCOPED_TRACE(cwd);
    std::string expected;
    ryv::test::expectRaised<FsError>([&] { fs::setCWD(cwd); },
                                     [&](const FsError& e) { expected = fullReport(e); });
    Child child;
    child.args = {"/bin/sh", "-c", "exit 0"};
    child.cwd = cwd;
    const Outcome outcome = run(child);
    EXPECT_EQ(Child::kFailedCode, outcome.result.code());
    // The child's report is the header, a blank line, the setCWD report and a final newline.
    EXPECT_EQ(header(outcome.pid, "/bin/sh") + "\nCannot change working directory:\n" +
                  withoutLocation(expected) + "\n",
              withoutLocation(outcome.err));
    EXPECT_EQ("setCWD", operationOf(outcome.err));
  }
}

TEST(Child, RunsInTheGivenWorkingDirectory) {
  TempDir dir;
  Child child;
  child.args = {"/bin/pwd"};
  child.cwd = dir.path();
  const Outcome outcome = run(child);
  EXPECT_EQ(realPath(dir.path()) + "\n", outcome.out);
  EXPECT_EQ("", outcome.err);
  EXPECT_EQ(0, outcome.result.code());
}

// A directory given by descriptor is the one entered, whatever its name
// leads to by the time the child starts: the path only names it.
TEST(Child, RunsInTheWorkingDirectoryGivenByDescriptor) {
  TempDir dir;
  test::makeDir(dir / "held");
  // The descriptor keeps the original directory, which is then renamed, and a new directory takes
  // its name; the child must print the moved one.
  const int held = ::open((dir / "held").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_NE(-1, held);
  ASSERT_EQ(0, ::rename((dir / "held").c_str(), (dir / "moved").c_str()));
  test::makeDir(dir / "held");
  Child child;
  child.args = {"/bin/pwd"};
  child.cwd = dir / "held";
  child.cwdFd = held;
  const Outcome outcome = run(child);
  ::close(held);
  EXPECT_EQ(realPath(dir / "moved") + "\n", outcome.out);
  EXPECT_EQ(0, outcome.result.code());
}

TEST(Child, EnvironmentReplacesTheInheritedOne) {
  Child child;
  // The environment replaces PATH, so the program is given by full path; the output holds exactly
  // the two variables, nothing added.
  child.args = {fs::findProgram("env")};
  child.env = {"A=1", "B=two words"};
  const Outcome outcome = run(child);
  EXPECT_EQ("A=1\nB=two words\n", outcome.out);
  EXPECT_EQ(0, outcome.result.code());
}

TEST(Child, InheritsTheEnvironmentWithoutOne) {
  // Sets the variable for this scope only.
  test::EnvGuard variable("RYV_CHILD_TEST", "inherited value");
  const Outcome outcome = runShell("echo \"$RYV_CHILD_TEST\"");
  EXPECT_EQ("inherited value\n", outcome.out);
}

// The environment has no PATH and the working directory no "sh": the first
// attempt fails and the second runs the program this process finds on PATH,
// as argument 0.
TEST(Child, BareNameIsFoundOnTheParentsPathAfterTheFirstAttempt) {
  // The empty directory holds no "sh" for the first attempt, and X=1 in the output shows the
  // child's own environment survived the second.
  TempDir emptyDir;
  const std::string shell = fs::findProgram("sh");
  ASSERT_FALSE(shell.empty());
  Child child;
  child.args = {"sh", "-c", "echo \"$0 $X\""};
  child.env = {"X=1"};
  child.cwd = emptyDir.path();
  const Outcome outcome = run(child);
  EXPECT_EQ(shell + " 1\n", outcome.out);
  EXPECT_EQ("", outcome.err);
  EXPECT_EQ(0, outcome.result.code());
}

// cpu_set_t holds 1024 CPUs (0 to 1023), so 1024 and 1999 are dropped and only the first allowed
// CPU of this process remains; the loop assumes at least one is allowed.
TEST(Child, CpuSetIsCutAt1024Cpus) {
  cpu_set_t allowed;
  ASSERT_EQ(0, ::sched_getaffinity(0, sizeof allowed, &allowed));
  int first = 0;
  while (!CPU_ISSET(first, &allowed))
    ++first;
  Child child;
  child.args = {"grep", "Cpus_allowed_list", "/proc/self/status"};
  child.cpus.assign(2000, false);
  child.cpus[first] = true;
  child.cpus[1024] = true;
  child.cpus[1999] = true;
  const Outcome outcome = run(child);
  EXPECT_EQ("Cpus_allowed_list:\t" + std::to_string(first) + "\n", outcome.out);
  EXPECT_EQ("", outcome.err);
}

TEST(Child, FailingAffinityIsReportedAndTheProgramRuns) {
  Child child;
  child.args = {"/bin/sh", "-c", "exit 3"};
  // An empty mask makes setting the affinity fail with EINVAL; the child reports it and still runs
  // the program, whose exit code 3 comes through.
  child.cpus = {false};
  const Outcome outcome = run(child);
  EXPECT_EQ(
      header(outcome.pid, "/bin/sh") + "\nCannot set affinity: " + std::to_string(EINVAL) + "\n",
      outcome.err);
  EXPECT_EQ(3, outcome.result.code());
}

TEST(Child, GetsTheSignalMaskOfProcessStart) {
  sigset_t before;
  ASSERT_EQ(0, ::pthread_sigmask(SIG_BLOCK, nullptr, &before));
  // blockSignals(true) blocks SIGPIPE here; the child must get signal::Set::m_original, the mask
  // of process start, instead of this thread's.
  signal::blockSignals(true);
  sigset_t blocked;
  ASSERT_EQ(0, ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked));
  ASSERT_EQ(1, ::sigismember(&blocked, SIGPIPE));

  Child child;
  child.args = {"grep", "SigBlk", "/proc/self/status"};
  const Outcome outcome = run(child);
  ASSERT_EQ(0, ::pthread_sigmask(SIG_SETMASK, &before, nullptr));

  const std::string prefix = "SigBlk:\t";
  ASSERT_EQ(0u, outcome.out.rfind(prefix, 0)) << outcome.out;
  // SigBlk is a hexadecimal mask after the prefix, the same layout procMask builds.
  const std::uint64_t childMask = std::stoull(outcome.out.substr(prefix.size()), nullptr, 16);
  EXPECT_EQ(procMask(signal::Set::m_original), childMask);
  const std::uint64_t pipeBit = std::uint64_t{1} << (SIGPIPE - 1);
  EXPECT_EQ(::sigismember(&signal::Set::m_original, SIGPIPE) == 1, (childMask & pipeBit) != 0);
}

// This process's standard output and error on close-on-exec pipes for a scope.
class StandardStreamsOnPipes {
 public:
  // Saves descriptors 1 and 2 at 3 or above, flushes the streams, then makes the pipes descriptors
  // 1 and 2 with close-on-exec set, so a child gets them only if Child hands them over itself.
  StandardStreamsOnPipes(int out, int err)
      : savedOut_(::fcntl(1, F_DUPFD_CLOEXEC, 3)), savedErr_(::fcntl(2, F_DUPFD_CLOEXEC, 3)) {
    std::cout.flush();
    std::cerr.flush();
    ::dup3(out, 1, O_CLOEXEC);
    ::dup3(err, 2, O_CLOEXEC);
  }
  ~StandardStreamsOnPipes() {
    ::dup2(savedOut_, 1);
    ::dup2(savedErr_, 2);
    ::close(savedOut_);
    ::close(savedErr_);
  }
  StandardStreamsOnPipes(const StandardStreamsOnPipes&) = delete;
  StandardStreamsOnPipes& operator=(const StandardStreamsOnPipes&) = delete;

 private:
  int savedOut_;
  int savedErr_;
};

// Standard descriptors handed over as they are (close-on-exec here) or
// swapped reach the child as given.
TEST(Child, StandardDescriptorsAreHandedOverAsGiven) {
  // The last case sends both streams to the first pipe, leaving the second empty.
  struct Case {
    int outFd;
    int errFd;
    const char* onFirst;
    const char* onSecond;
  } cases[] = {
      {1, 2, "out\n", "err\n"},
      {2, 1, "err\n", "out\n"},
      {1, 1, "out\nerr\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.outFd) + " " + std::to_string(c.errFd));
    TestPipe first, second;
    Child child;
    child.args = {"/bin/sh", "-c", "echo out; echo err >&2"};
    child.outFd = c.outFd;
    child.errFd = c.errFd;
    {
      StandardStreamsOnPipes redirected(first.writeEnd(), second.writeEnd());
      child.create();
      // create leaves this process's own standard descriptors close-on-exec.
      EXPECT_TRUE(test::isCloseOnExec(1));
      EXPECT_TRUE(test::isCloseOnExec(2));
    }
    EXPECT_EQ(c.onFirst, first.readAll());
    EXPECT_EQ(c.onSecond, second.readAll());
    EXPECT_EQ(0, child.wait().code());
  }
}

TEST(Child, StandardInputComesFromInFd) {
  TestPipe input;
  // Closing the write end gives the shell end of file after the one line.
  ASSERT_EQ(6, ::write(input.writeEnd(), "hello\n", 6));
  input.closeWrite();
  Child child;
  child.args = {"/bin/sh", "-c", "read line; echo \"got $line\""};
  child.inFd = input.readEnd();
  EXPECT_EQ("got hello\n", run(child).out);
}

// The descriptors of one child stay close-on-exec here, so a child started
// meanwhile does not hold them open.
TEST(Child, HandedDescriptorsDoNotLeakIntoOtherChildren) {
  TestPipe firstOut;
  // BlockedChild keeps its child running until release(); the argument is its exit code, as the
  // later waits show.
  BlockedChild first(0);
  first.child.outFd = firstOut.writeEnd();
  first.child.create();
  EXPECT_TRUE(test::isCloseOnExec(firstOut.writeEnd()));

  // The second child's /proc/self/fd list must show its own standard output but not the first
  // child's pipe end.
  const Outcome second = runShell("cd /proc/self/fd && echo *");
  std::set<int> secondFds;
  std::istringstream listed(second.out);
  for (int fd; listed >> fd;)
    secondFds.insert(fd);
  EXPECT_EQ(1u, secondFds.count(1)) << second.out;
  EXPECT_EQ(0u, secondFds.count(firstOut.writeEnd())) << second.out;

  first.release();
  EXPECT_EQ("", firstOut.readAll()) << "end of file once the first child ends";
  EXPECT_EQ(0, first.child.wait().code());
}

TEST(Child, TimedWaitLeavesARunningChildForALaterWait) {
  BlockedChild blocked(5);
  blocked.child.create();
  const int pid = blocked.child.pid;
  // Timeouts of 0 and 20 milliseconds both return an unfinished result and leave pid set, so the
  // later wait still finds the child.
  for (const std::int64_t timeout : {0, 20}) {
    SCOPED_TRACE(timeout);
    const Result early = blocked.child.wait(true, timeout);
    EXPECT_FALSE(early.finished);
    EXPECT_EQ("finished: 0\nkilled: 0", early.text());
    EXPECT_EQ(pid, blocked.child.pid);
  }
  blocked.release();
  const Result result = blocked.child.wait();
  EXPECT_TRUE(result.finished);
  EXPECT_EQ(5, result.code());
  EXPECT_EQ(-1, blocked.child.pid);
}

TEST(Child, TimedWaitReturnsTheStatusOfAnEndedChild) {
  Child child;
  child.args = {"/bin/sh", "-c", "exit 4"};
  child.create();
  // With a ten-second limit the wait returns as soon as the child ends, clearing pid as an untimed
  // wait does.
  const Result result = child.wait(true, 10000);
  EXPECT_TRUE(result.finished);
  EXPECT_EQ(4, result.code());
  EXPECT_EQ(-1, child.pid);
}

TEST(Child, WaitWithoutAChildIsAUsageError) {
  Child child;
  ryv::test::expectErrorText<UsageError>([&] { child.wait(); },
                                         "tried to wait on non-existent child", "wait");
}

// Records the calls it gets, the thread they come in and what its wait found.
class WaitingNotify : public Child::INotify {
 public:
  // Waits from inside the callback, showing wait works in the collector thread, and records the
  // kernel thread ID that the test compares with the collector's friendly ID.
  void childFinished(Child& child) override {
    const Result result = child.wait();
    condition_.lock();
    ++calls_;
    thread_ = static_cast<pid_t>(::syscall(SYS_gettid));
    result_ = result;
    pidAfterWait_ = child.pid;
    condition_.signalAll();
    condition_.unlock();
  }

  // Waits up to ten seconds for the first call.
  bool waitCalled() {
    const time::Time deadline = time::deadlineAfter(10000);
    condition_.lock();
    // Repeats until the first call arrives or waitTimed returns false at the deadline; the body is
    // empty because the condition does the work.
    while (calls_ == 0 && condition_.waitTimed(deadline)) {
    }
    const bool called = calls_ > 0;
    condition_.unlock();
    return called;
  }

  int calls() {
    condition_.lock();
    const int calls = calls_;
    condition_.unlock();
    return calls;
  }

  // Read after waitCalled().
  pid_t thread_ = 0;
  Result result_;
  int pidAfterWait_ = 0;

 private:
  thread::Condition condition_;
  int calls_ = 0;
};

TEST(Child, NotifyIsCalledOnceInTheCollectorAndMayWait) {
  WaitingNotify notify;
  Child child;
  child.args = {"/bin/sh", "-c", "exit 6"};
  child.setNotify(&notify);
  child.create();
  ASSERT_TRUE(notify.waitCalled());
  // The friendly ID of the collector is its kernel thread ID, and it differs from the test's own
  // thread.
  EXPECT_EQ(Child::m_shepherd->collectorId().friendlyId(), notify.thread_);
  EXPECT_NE(static_cast<pid_t>(::syscall(SYS_gettid)), notify.thread_);
  EXPECT_TRUE(notify.result_.finished);
  EXPECT_EQ(6, notify.result_.code());
  EXPECT_EQ(-1, notify.pidAfterWait_);

  // Another child passing through the collector calls nothing again.
  EXPECT_EQ(0, runShell("exit 0").result.code());
  EXPECT_EQ(1, notify.calls());
}

TEST(Child, NotifyCannotBeSetWhileAChildRuns) {
  WaitingNotify notify;
  BlockedChild blocked(0);
  blocked.child.create();
  // A running child refuses a new notify, and the notify is never called afterwards.
  ryv::test::expectErrorText<RuntimeError>([&] { blocked.child.setNotify(&notify); },
                                           "Can't set notify callback if child is already running",
                                           "setNotify");
  blocked.release();
  EXPECT_EQ(0, blocked.child.wait().code());
  EXPECT_EQ(0, notify.calls());
}

// The file named as program runs; the name in args[0] is only what it sees
// as its own, with or without an environment of its own.
TEST(Child, ProgramFileRunsUnderTheNameOfArgumentZero) {
  const std::string shell = fs::findProgram("sh");
  ASSERT_FALSE(shell.empty());
  for (const bool ownEnvironment : {false, true}) {
    SCOPED_TRACE(ownEnvironment);
    Child child;
    // program names the file to run, while args[0] is only the name the shell sees as $0.
    child.program = shell;
    child.args = {"no-such-program-anywhere", "-c", "echo \"$0\""};
    if (ownEnvironment) child.env = {"X=1"};
    const Outcome outcome = run(child);
    EXPECT_EQ("no-such-program-anywhere\n", outcome.out);
    EXPECT_EQ("", outcome.err);
    EXPECT_EQ(0, outcome.result.code());
  }
}

TEST(Child, SignalsReachOnlyUnreapedChildren) {
  // Each case sends its signal through a different entry point and then checks the signal that
  // ended the child.
  const auto sendHup = [](int pid) { Child::sendSignal(pid, SIGHUP); };
  struct Case {
    std::function<void(int)> send;
    int signal;
  } cases[] = {{&Child::terminate, SIGTERM}, {&Child::kill, SIGKILL}, {sendHup, SIGHUP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    BlockedChild blocked(0);
    blocked.child.create();
    const int pid = blocked.child.pid;
    c.send(pid);
    const Result result = blocked.child.wait();
    EXPECT_TRUE(result.killed());
    EXPECT_EQ(c.signal, WTERMSIG(result.status));
    // Once reaped, the pid is no longer a child; this process's own pid never was one.
    EXPECT_THROW(c.send(pid), NoSuchProcessError) << "reaped";
    EXPECT_THROW(c.send(::getpid()), NoSuchProcessError) << "not a child";
  }
}

// The test binary re-run as a child turns itself into the program: the
// script runs in the child's own process, and a missing program is reported
// like a failed exec after fork.
TEST(Child, ReplaceSelfRunsTheProgramInThisProcess) {
  // readlink does not terminate the text, so the null byte is added by hand.
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = '\0';
  struct Case {
    const char* program;
    int code;
    bool ran;
  } cases[] = {{"/bin/sh", 9, true}, {"ryv-no-such-program", Child::kFailedCode, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    Child child;
    // The filter names one short test, so the binary has little to run if it reaches its tests.
    child.args = {self, "--gtest_filter=Child.WaitWithoutAChildIsAUsageError"};
    child.env = environmentWith(std::string(REPLACE_SELF_VARIABLE) + "=" + c.program);
    const Outcome outcome = run(child);
    EXPECT_EQ(c.code, outcome.result.code()) << outcome.out << outcome.err;
    if (c.ran) {
      // The script's $$ equals the pid of the forked test binary, so the program ran in that same
      // process.
      EXPECT_EQ("replaced " + std::to_string(outcome.pid) + "\n", outcome.err);
    } else {
      EXPECT_EQ(header(outcome.pid, c.program) + execReport(ENOENT), withoutLocation(outcome.err));
    }
  }
}

}  // namespace
}  // namespace ryv::proc
