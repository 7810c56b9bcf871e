#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ryvpal/NoCopy.h"
#include "ryvpal/thread/Lock.h"

namespace ryv::proc {

class Shepherd;

// The outcome of waiting for a child.
struct Result {
  int status = 0;         // the raw status word of the system's wait
  bool finished = false;  // the child has ended and `status` is valid

  // Ended by a signal.
  bool killed() const { return (status & 0x7f) != 0; }
  // The exit code; 255 for a child ended by a signal.
  int code() const { return killed() ? 255 : (status >> 8) & 0xff; }
  // "finished: 1\nkilled: 0\ncode: 3"; the code only for a child that exited.
  std::string text() const;
};

std::ostream& operator<<(std::ostream& os, const Result& result);

// An external program run as a child process (or in place of this process)
// with chosen standard streams, environment, working directory and CPU
// affinity. Every child is reaped by the process shepherd, through which
// its owner waits or is called back.
//
// A child that cannot run its program writes the reason to its standard
// error (errFd when given) and exits with kFailedCode.
class Child : private NoCopy {
 public:
  class INotify {
   public:
    virtual ~INotify() = default;
    // Called once, in the shepherd's thread with its mutex held, after the
    // child has ended; may call child.wait().
    virtual void childFinished(Child& child) = 0;
  };

  static constexpr int kFailedCode = 125;

  // The one shepherd, created by the first forking create() and deleted by
  // Shepherd::teardown(). The owner itself is never destroyed: without a
  // platform shut-down the collector still runs at exit.
  static std::unique_ptr<Shepherd>& m_shepherd;
  // Guards the creation of m_shepherd.
  static thread::Lock m_init_lock;

  // Set by the owner before create().
  // Entry i true: the child may run on CPU i (below 1024); empty: unchanged.
  std::vector<bool> cpus;
  // The complete environment ("NAME=value"); empty: inherited.
  std::vector<std::string> env;
  // Entry 0 the program (path, or name searched on PATH), then its arguments.
  std::vector<std::string> args;
  // The file to run when it is not the one args[0] names: entry 0 is then
  // only what the program sees as its name. Empty: args[0].
  std::string program;
  // The running child; -1 when none. Atomic: quit handlers read it in the
  // signal handler thread to stop the child.
  std::atomic<int> pid{-1};
  // The child's working directory; empty: unchanged.
  std::string cwd;
  // The child's working directory as a borrowed descriptor (an O_PATH one
  // will do), entered with fchdir in place of `cwd`, which then only names
  // it in a failure report; -1: `cwd` decides.
  int cwdFd = -1;
  // Borrowed descriptors that become the child's standard output, error and
  // input; -1: inherited. They keep their close-on-exec flag in this process.
  int outFd = -1;
  int errFd = -1;
  int inFd = -1;
  // Called when the child has ended; not owned, kept alive by the owner while
  // the child runs.
  INotify* notify = nullptr;

  Child() = default;
  // Neither waits for nor signals a running child, whose status then stays
  // with the shepherd; only its notify callback is dropped.
  ~Child();

  // Forks a child running the program, or with `replaceSelf` turns this
  // process into it (returning never).
  void create(bool replaceSelf = false);
  // Waits for the end of the child, with `timed` at most `timeoutMs`
  // milliseconds; a time-out returns an unfinished result and keeps the child.
  Result wait(bool timed = false, std::int64_t timeoutMs = 0);
  // Only while no child runs.
  void setNotify(INotify* object);

  // Send SIGKILL, SIGTERM or `signal` to a child of this process that has
  // not been reaped yet; any other process id raises NoSuchProcessError.
  static void kill(int pid);
  static void terminate(int pid);
  // The children of this process that have not been reaped yet.
  static std::vector<int> runningPids();
  static void sendSignal(int pid, int signal);

 private:
  // System-specific: prepares everything the new process needs, then forks
  // and registers the child, or replaces this process.
  void launch(bool replaceSelf);
  // The shepherd, created first when there is none.
  static Shepherd& startShepherd();
  // The shepherd, or null.
  static Shepherd* currentShepherd();
};

}  // namespace ryv::proc
