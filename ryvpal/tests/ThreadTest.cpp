/*
 * Tests of BasicThread, its Id and CppThread that run real threads and check them through the
 * kernel's /proc/self/task entries. Body passes a std::function as the thread's void* argument, so
 * each test's lambda can record calls, thread ids and kernel names. ObservedThread waits on the
 * thread's own condition until a given state such as RETURNED is reached, without joining. The
 * tests follow the life cycle the classes enforce: create and run, then join or kill so the object
 * can start again. They also cover the usage and runtime errors for starting twice, joining a
 * detached thread or asking the id of a thread that doesn't exist.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ExpectRaised.h"
#include "TestSupport.h"
#include "ryvpal/Errors.h"
#include "ryvpal/thread/Thread.h"

namespace ryv::thread {
namespace {

using ryv::test::readFile;
using ryv::test::StderrCapture;

#if defined(__SANITIZE_ADDRESS__)
// Set under AddressSanitizer so the cancellation test can skip itself.
constexpr bool kUnderAsan = true;
#else
constexpr bool kUnderAsan = false;
#endif

// A thread whose state the test can wait for, through the same condition the
// thread classes use.
class ObservedThread : public BasicThread {
 public:
  using BasicThread::BasicThread;

  // Reads stateLocked under the condition's lock and checks again after every wake, so spurious
  // wakeups and states passed on the way are waited through.
  void waitForState(int wanted) {
    ScopedLock locked(condition());
    while (stateLocked() != wanted)
      condition().wait();
  }
};

// The entry function's work, passed as the thread's argument.
struct Body {
  std::function<void()> work;
  // Casts the argument back to the Body, which must stay alive for as long as the thread can call
  // it.
  static void entry(void* body) { static_cast<Body*>(body)->work(); }
};

std::string taskDir(pid_t tid) {
  return "/proc/self/task/" + std::to_string(tid);
}

// The kernel's name of thread `tid`.
std::string kernelName(pid_t tid) {
  // comm holds the name followed by a newline, which is dropped.
  std::string name = readFile(taskDir(tid) + "/comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// A missing task directory shows the kernel task has ended.
bool taskExists(pid_t tid) {
  return ::access(taskDir(tid).c_str(), F_OK) == 0;
}

// The same object is run and joined twice. Each round adds one call, runs on a task whose id
// differs from the process id, and leaves no task behind after join.
TEST(BasicThread, RunsTheEntryAndRunsAgainAfterJoin) {
  int calls = 0;
  pid_t tid = 0;
  Body body{[&] {
    ++calls;
    tid = ::gettid();
  }};
  ObservedThread thread(&Body::entry, "runner", &body);
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    thread.run();
    thread.join();
    EXPECT_EQ(round, calls);
    EXPECT_NE(::getpid(), tid);
    EXPECT_FALSE(taskExists(tid));
  }
}

// The body blocks on the shared future so the thread is still alive while id() is read, and the
// release lets it return. The Id must match gettid as friendlyId and pthread_self as handle, and
// it must print as the decimal tid.
TEST(BasicThread, IdNamesTheKernelThread) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  pid_t tid = 0;
  pthread_t handle{};
  Body body{[&] {
    tid = ::gettid();
    handle = ::pthread_self();
    released.wait();
  }};
  ObservedThread thread(&Body::entry, "identified", &body);
  thread.run();
  const Id id = thread.id();
  release.set_value();
  thread.join();
  EXPECT_EQ(tid, id.friendlyId());
  EXPECT_TRUE(::pthread_equal(handle, id.handle()));
  std::ostringstream text;
  text << id;
  EXPECT_EQ(std::to_string(tid), text.str());
}

// While the body is held, run and create each give their own error. After the thread reaches
// RETURNED but before join, run still reports it as already started, so only join makes the object
// startable again.
TEST(BasicThread, StartingAStartedThreadIsAUsageError) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  Body body{[&] { released.wait(); }};
  ObservedThread thread(&Body::entry, "started", &body);
  thread.run();
  const char* const alreadyStarted = "Tried to start a thread that has already been started";
  ryv::test::expectErrorText<UsageError>([&] { thread.run(); }, alreadyStarted, "run");
  ryv::test::expectErrorText<UsageError>([&] { thread.create(); },
                                         "Tried to start a thread that is not BURIED", "create");
  release.set_value();
  thread.waitForState(BasicThread::RETURNED);
  ryv::test::expectErrorText<UsageError>([&] { thread.run(); }, alreadyStarted, "run");
  thread.join();
}

// create makes the thread without calling the entry, and join then ends it with zero calls. id()
// fails both while created and after join. A later create followed by run calls the entry once.
TEST(BasicThread, JoiningACreatedThreadSkipsTheEntry) {
  int calls = 0;
  Body body{[&] { ++calls; }};
  ObservedThread thread(&Body::entry, "created", &body);
  thread.create();
  ryv::test::expectErrorText<UsageError>([&] { thread.create(); },
                                         "Tried to start a thread that is not BURIED", "create");
  const char* const missing = "Can't get ID for non-existing thread";
  ryv::test::expectErrorText<RuntimeError>([&] { thread.id(); }, missing, "throwGetIdError");
  thread.join();
  EXPECT_EQ(0, calls);
  ryv::test::expectErrorText<RuntimeError>([&] { thread.id(); }, missing, "throwGetIdError");
  // Created and then started, the thread runs normally.
  thread.create();
  thread.run();
  thread.join();
  EXPECT_EQ(1, calls);
}

// The object is destroyed without join. A created thread never runs its entry, and a returned
// thread's task is gone once the destructor has finished.
TEST(BasicThread, DestroyingACreatedOrReturnedThreadJoinsIt) {
  for (const bool start : {false, true}) {
    SCOPED_TRACE(start ? "returned" : "created");
    int calls = 0;
    pid_t tid = 0;
    Body body{[&] {
      ++calls;
      tid = ::gettid();
    }};
    {
      ObservedThread thread(&Body::entry, "abandoned", &body);
      if (start) {
        thread.run();
        thread.waitForState(BasicThread::RETURNED);
      } else {
        thread.create();
      }
    }
    EXPECT_EQ(start ? 1 : 0, calls);
    if (start) {
      EXPECT_FALSE(taskExists(tid));
    }
  }
}

TEST(BasicThread, IdOfAMissingThreadIsARuntimeError) {
  Body body{[] {}};
  ObservedThread thread(&Body::entry, "never", &body);
  ryv::test::expectErrorText<RuntimeError>(
      [&] { thread.id(); }, "Can't get ID for non-existing thread", "throwGetIdError");
}

// The argument of a detached thread, owned by the thread.
struct DetachedJob {
  int started;  // write end: the thread reports that it runs
  int release;  // read end: the thread ends at end of file
  // unique_ptr takes ownership, so the job is freed when the entry returns, since no one else
  // frees a detached thread's argument. The thread writes one byte to report that it runs, then
  // blocks reading release until the write end is closed, retrying reads interrupted by signals.
  static void entry(void* argument) {
    std::unique_ptr<DetachedJob> job(static_cast<DetachedJob*>(argument));
    char byte = 'r';
    if (::write(job->started, &byte, 1) == 1) {
      while (::read(job->release, &byte, 1) == -1 && errno == EINTR) {
      }
    }
    ::close(job->started);
    ::close(job->release);
  }
};

// Waiting for the started byte ensures the thread is running before join and kill are both
// refused. Closing release[1] after the object is gone gives the thread end of file, so it
// finishes by itself.
TEST(BasicThread, JoiningADetachedThreadIsAUsageError) {
  int started[2];
  int release[2];
  ASSERT_EQ(0, ::pipe2(started, O_CLOEXEC));
  ASSERT_EQ(0, ::pipe2(release, O_CLOEXEC));
  {
    ObservedThread thread(&DetachedJob::entry, "detached", new DetachedJob{started[1], release[0]},
                          true);
    thread.run();
    char byte = 0;
    ASSERT_EQ(1, ::read(started[0], &byte, 1));
    ryv::test::expectErrorText<UsageError>([&] { thread.join(); },
                                           "Tried to join a detached thread", "prepareJoin");
    ryv::test::expectErrorText<UsageError>([&] { thread.kill(); },
                                           "Tried to join a detached thread", "kill");
  }
  ::close(release[1]);
  ::close(started[0]);
}

// Names of up to 15 characters reach the kernel. A 16-character name, a longer one and the empty
// name leave the name inherited from the creating thread, as read before the loop. name() returns
// the given name in every case.
TEST(BasicThread, KernelNameIsSetOnlyWhenItFits) {
  const std::string inherited = kernelName(::gettid());
  struct {
    std::string name;
    std::string expected;
  } cases[] = {
      {"worker", "worker"},
      {"fifteen-chars-x", "fifteen-chars-x"},
      {"sixteen-chars-xy", inherited},
      {"a thread name far beyond the kernel limit", inherited},
      {"", inherited},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string seen;
    Body body{[&] { seen = kernelName(::gettid()); }};
    ObservedThread thread(&Body::entry, c.name, &body);
    thread.run();
    thread.join();
    EXPECT_EQ(c.expected, seen);
    EXPECT_EQ(c.name, thread.name());
  }
}

// The thread throws a copy of the same error used to build the expected report. throwCopy leaves
// the body, so throw 42 runs only when raiseOurs is false and gives the unknown-exception text.
// join returns normally, and the report carries the full name, even a long one, and the tid.
TEST(BasicThread, EscapingExceptionIsReportedAndEndsOnlyTheThread) {
  RuntimeError error("work failed");
  error.setLocation(Exception::m_off, 0, "");
  const std::string ours = " died with RYV exception:\n" + fullReport(error) + "\n";
  struct {
    std::string name;
    bool raiseOurs;
    std::string expectedTail;
  } cases[] = {
      {"thrower", true, ours},
      {"a thrower with a long name", true, ours},
      {"stranger", false, " died with an unknown exception\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pid_t tid = 0;
    Body body{[&] {
      tid = ::gettid();
      if (c.raiseOurs) error.throwCopy();
      throw 42;
    }};
    ObservedThread thread(&Body::entry, c.name, &body);
    // Capture starts before run, so the thread's whole report lands in it, and it is read only
    // after join.
    StderrCapture capture;
    thread.run();
    thread.join();
    EXPECT_EQ("Thread " + c.name + " (" + std::to_string(tid) + ")" + c.expectedTail,
              capture.finish());
  }
}

// kill on a RETURNED thread joins it and leaves it BURIED, so id() fails, a second kill does
// nothing and run works again.
TEST(BasicThread, KillOfAReturnedThreadOnlyJoins) {
  int calls = 0;
  Body body{[&] { ++calls; }};
  ObservedThread thread(&Body::entry, "returned", &body);
  thread.run();
  thread.waitForState(BasicThread::RETURNED);
  thread.kill();
  ryv::test::expectErrorText<RuntimeError>(
      [&] { thread.id(); }, "Can't get ID for non-existing thread", "throwGetIdError");
  thread.kill();  // a BURIED thread: nothing to do
  thread.run();
  thread.join();
  EXPECT_EQ(2, calls);
}

// kill ends a created thread before its entry is called, and the object can still run afterwards.
TEST(BasicThread, KillEndsACreatedThreadWithoutItsEntry) {
  int calls = 0;
  Body body{[&] { ++calls; }};
  ObservedThread thread(&Body::entry, "created", &body);
  thread.create();
  thread.kill();
  EXPECT_EQ(0, calls);
  thread.run();
  thread.join();
  EXPECT_EQ(1, calls);
}

// The thread blocks in one of two ways: waiting forever on a condition, or reading a pipe that
// never receives data. In the condition case it announces waiting under the lock, so kill comes
// only after it is inside wait. After kill the body must not have finished, the task must be gone,
// and the cancelled thread must not still hold the condition's mutex.
TEST(BasicThread, KillCancelsABlockedThread) {
  if (kUnderAsan) {
    GTEST_SKIP() << "AddressSanitizer misreports the stack of a thread cancelled in a blocking "
                    "call (google/sanitizers#1399)";
  }
  auto blocker = std::make_unique<Condition>();
  bool waiting = false;
  int pipeEnds[2];
  ASSERT_EQ(0, ::pipe2(pipeEnds, O_CLOEXEC));
  auto waitOnCondition = [&] {
    ScopedLock locked(*blocker);
    waiting = true;
    blocker->signalAll();
    for (;;)
      blocker->wait();
  };
  auto readPipe = [&] {
    char byte;
    while (::read(pipeEnds[0], &byte, 1) == -1 && errno == EINTR) {
    }
  };
  struct {
    const char* name;
    std::function<void()> block;
    bool announcesWaiting;
  } cases[] = {{"waiting on a condition", waitOnCondition, true},
               {"reading a pipe", readPipe, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool finished = false;
    pid_t tid = 0;
    Body body{[&] {
      tid = ::gettid();
      c.block();
      finished = true;
    }};
    ObservedThread thread(&Body::entry, "blocked", &body);
    thread.run();
    thread.id();  // waits until the entry is called
    if (c.announcesWaiting) {
      ScopedLock locked(*blocker);
      while (!waiting)
        blocker->wait();
    }
    thread.kill();
    EXPECT_FALSE(finished);
    EXPECT_FALSE(taskExists(tid));
    ASSERT_TRUE(test::lockElsewhere(blocker)) << "the cancelled wait kept the mutex";
  }
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

TEST(BasicThread, UnusableStackSizeIsAnOsError) {
  // The fifth argument is the stack size. A size of 1 is refused with EINVAL, reported as a system
  // error from the BasicThread constructor.
  ryv::test::expectSystemError([&] { BasicThread thread(&Body::entry, "tiny", nullptr, false, 1); },
                               EINVAL, "BasicThread");
}

// Leading blanks, a trailing newline and a leading sign are accepted. Empty text, trailing
// letters, fractions, values past INT32_MAX and a sign parted from its digits are refused.
TEST(ThreadId, ReadsTheFriendlyIdFromText) {
  struct {
    const char* text;
    std::int32_t expected;
  } valid[] = {{"4711", 4711}, {"-1", -1}, {" 42\n", 42}, {"2147483647", 2147483647}};
  for (const auto& c : valid) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.expected, Id(c.text).friendlyId());
  }
  for (const char* text : {"", "abc", "12abc", "1.5", "2147483648", "- 3"}) {
    SCOPED_TRACE(text);
    ryv::test::expectErrorText<RuntimeError>([&] { Id id(text); }, "non-numeric friendly thread ID",
                                             "Id");
  }
}

// Records what its thread hands it.
class Recorder : public CppThread::IThread {
 public:
  // Keeps the thread it was handed and that thread's isCoop.
  void run(CppThread& thread) override {
    ranIn = &thread;
    cooperative = thread.isCoop();
  }

  CppThread* ranIn = nullptr;
  bool cooperative = true;
};

// The target receives the CppThread object itself. A thread built from just a target and a name
// reports itself as not cooperative.
TEST(CppThread, RunsItsTargetWithTheThread) {
  Recorder target;
  CppThread thread(target, "cpp");
  thread.run();
  thread.join();
  EXPECT_EQ(&thread, target.ranIn);
  EXPECT_FALSE(target.cooperative);
}

}  // namespace
}  // namespace ryv::thread
