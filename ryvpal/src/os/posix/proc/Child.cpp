#include "ryvpal/proc/Child.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "os/linux/proc/SharedStart.h"
#include "ryvpal/Eintr.h"
#include "os/posix/proc/ErrorTexts.h"
#include "ryvpal/Errors.h"
#include "ryvpal/fs/Ops.h"
#include "ryvpal/proc/Shepherd.h"
#include "ryvpal/signal/Set.h"

namespace ryv::proc {

namespace {

// Pointers to the texts of `strings`, ended by a null entry.
std::vector<char*> pointersTo(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& text : strings)
    pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The full report of `error`, located here, as the child would raise it with
// error number 0; the child appends what depends on the real number.
std::string reportWithoutError(Exception&& error, unsigned line, const char* operation) {
  error.setLocation(__FILE__, line, operation);
  if (Exception::m_gen_backtraces) error.captureBacktrace();
  return fullReport(error);
}

// OsError's report ends in "<error text> (<error number>)\n": that part is cut.
std::string osReportHead(unsigned line, const char* operation) {
  std::string report = reportWithoutError(OsError(0), line, operation);
  const std::string tail = OsError(0).errorText() + " (0)\n";
  if (report.size() >= tail.size() &&
      report.compare(report.size() - tail.size(), tail.size(), tail) == 0) {
    report.erase(report.size() - tail.size());
  }
  return report;
}

// The following run in the child between fork and exec: only
// async-signal-safe calls, no allocation.

void writeAll(const char* text) noexcept {
  std::size_t size = std::strlen(text);
  while (size > 0) {
    const ssize_t written = posix::retryOnIntr([&] { return ::write(2, text, size); });
    if (written == -1) return;
    text += written;
    size -= static_cast<std::size_t>(written);
  }
}

// The decimal digits of `value`, kept in `buffer`.
const char* decimal(unsigned long value, char (&buffer)[24]) noexcept {
  char* digit = buffer + sizeof buffer - 1;
  *digit = '\0';
  do {
    *--digit = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return digit;
}

void writeNumber(int value) noexcept {
  char digits[24];
  writeAll(decimal(static_cast<unsigned long>(value), digits));
}

void writeErrorText(const ErrorTexts& texts, int error) noexcept {
  if (const char* text = texts.text(error)) {
    writeAll(text);
    return;
  }
  writeAll("Unknown error ");
  writeNumber(error);
}

// Blocks every signal in the calling thread for a scope.
class AllSignalsBlocked : private NoCopy {
 public:
  AllSignalsBlocked() {
    sigset_t all;
    ::sigfillset(&all);
    checkErrorNumber(::pthread_sigmask(SIG_SETMASK, &all, &previous_), "create");
  }
  ~AllSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

// Everything the new process needs, prepared before fork: the forking
// thread's copy may not allocate or lock, since another thread may have held
// a lock of the allocator (or any other) at the moment of the fork.
class Launch : private NoCopy {
 public:
  explicit Launch(const Child& child);

  [[noreturn]] void run() noexcept;

 private:
  // Sets every caught signal to its default action, as exec would.
  static void resetSignalHandlers() noexcept;
  void redirect(int fd, int target, const char* failure) noexcept;
  void setAffinity() noexcept;
  // Leaves errno set when no attempt succeeded.
  void exec() noexcept;
  // Writes "In child process <pid> (<program>):\n".
  void writeHeader() const noexcept;
  // Writes the header, `head` and the error part of an OsError report.
  [[noreturn]] void fail(const std::string& head, int error) const noexcept;
  [[noreturn]] void failWorkingDirectory(int error) const noexcept;

  std::vector<std::string> args_;
  std::vector<char*> argv_;
  std::vector<std::string> env_;
  std::vector<char*> envp_;
  std::string program_;
  // The program found on this process's PATH, for a second attempt after the
  // environment's lookup failed; empty when there is none.
  std::string retryPath_;
  std::string cwd_;
  int cwdFd_;
  bool setAffinity_;
  cpu_set_t cpus_;
  int outFd_;
  int errFd_;
  int inFd_;
  std::string maskReport_;
  std::string execReport_;
  std::string cwdReport_;
  const char* reasonLabel_;
  // The texts a failure reports, made here: the child may not make them.
  std::shared_ptr<const ErrorTexts> errorTexts_;
};

Launch::Launch(const Child& child)
    : args_(child.args),
      argv_(pointersTo(args_)),
      env_(child.env),
      envp_(pointersTo(env_)),
      program_(child.program),
      cwd_(child.cwd),
      cwdFd_(child.cwdFd),
      setAffinity_(!child.cpus.empty()),
      outFd_(child.outFd),
      errFd_(child.errFd),
      inFd_(child.inFd),
      maskReport_(osReportHead(__LINE__, "call")),
      execReport_(osReportHead(__LINE__, "create")),
      reasonLabel_(palText("Reason: ")),
      errorTexts_(ErrorTexts::current()) {
  if (!env_.empty() && program_.empty()) retryPath_ = fs::findProgram(args_.front());
  CPU_ZERO(&cpus_);
  const std::size_t count = std::min<std::size_t>(child.cpus.size(), CPU_SETSIZE);
  for (std::size_t cpu = 0; cpu < count; ++cpu) {
    if (child.cpus[cpu]) CPU_SET(cpu, &cpus_);
  }
  // FsError's report ends in a "Reason:" line only for a non-zero error
  // number: the child writes it.
  if (!cwd_.empty()) cwdReport_ = reportWithoutError(FsError(cwd_, 0), __LINE__, "setCWD");
}

// DANGER: runs in the child between its start and exec, where only the
// starting thread exists and any lock may be held forever; the child may
// share this process's memory (startSharingMemory) while other threads go
// on. No allocation, no locks, no exceptions, no streams: only
// async-signal-safe calls on prepared data.
// Failures go to standard error; those that keep the program from running
// end the child with kFailedCode.
void Launch::run() noexcept {
  // Signals are still blocked: no handler of the parent runs in the child.
  resetSignalHandlers();
  if (const int error = ::pthread_sigmask(SIG_SETMASK, &signal::Set::m_original, nullptr)) {
    fail(maskReport_, error);
  }
  // A source among the standard descriptors could be overwritten by an
  // earlier dup2 (stdout and stderr swapped, say): copy it out of the way.
  const struct {
    int* fd;
    int target;
  } handOver[] = {{&outFd_, 1}, {&errFd_, 2}, {&inFd_, 0}};
  for (const auto& each : handOver) {
    if (*each.fd < 0 || *each.fd > 2 || *each.fd == each.target) continue;
    const int moved = ::fcntl(*each.fd, F_DUPFD_CLOEXEC, 3);
    if (moved != -1) *each.fd = moved;
  }
  redirect(outFd_, 1, "Error dup2()'ing stdout: ");
  redirect(errFd_, 2, "Error dup2()'ing stderr: ");
  redirect(inFd_, 0, "Error dup2()'ing stdin: ");
  if (cwdFd_ != -1) {
    if (::fchdir(cwdFd_) != 0) failWorkingDirectory(errno);
  } else if (!cwd_.empty() && ::chdir(cwd_.c_str()) != 0) {
    failWorkingDirectory(errno);
  }
  if (setAffinity_) setAffinity();
  exec();
  fail(execReport_, errno);
}

void Launch::resetSignalHandlers() noexcept {
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  ::sigemptyset(&byDefault.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) {
    struct sigaction current;
    // Ignored signals stay ignored across exec; numbers the system reserves fail.
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &byDefault, nullptr);
  }
}

// The descriptors handed over keep their close-on-exec flag in the parent, so
// that they do not leak into children started meanwhile by other threads;
// dup2 gives the copy no such flag, and a descriptor that already is its
// target loses it here.
void Launch::redirect(int fd, int target, const char* failure) noexcept {
  if (fd == -1) return;
  const int result = fd == target ? ::fcntl(fd, F_SETFD, 0)
                                  : posix::retryOnIntr([&] { return ::dup2(fd, target); });
  if (result != -1) return;
  const int error = errno;
  writeAll(failure);
  writeNumber(error);
  writeAll("\n");
}

void Launch::setAffinity() noexcept {
  if (::sched_setaffinity(0, sizeof cpus_, &cpus_) == 0) return;
  const int error = errno;
  writeHeader();
  writeAll("\nCannot set affinity: ");
  writeNumber(error);
  writeAll("\n");
}

void Launch::exec() noexcept {
  if (!program_.empty()) {
    ::execve(program_.c_str(), argv_.data(), env_.empty() ? environ : envp_.data());
    return;
  }
  if (env_.empty()) {
    ::execvp(argv_[0], argv_.data());
    return;
  }
  ::execve(argv_[0], argv_.data(), envp_.data());
  if (errno == ENOENT) {
    if (retryPath_.empty()) return;
    argv_[0] = retryPath_.data();
  }
  ::execve(argv_[0], argv_.data(), envp_.data());
}

void Launch::writeHeader() const noexcept {
  writeAll("In child process ");
  writeNumber(::getpid());
  writeAll(" (");
  writeAll(argv_[0]);
  writeAll("):\n");
}

void Launch::fail(const std::string& head, int error) const noexcept {
  writeHeader();
  writeAll(head.c_str());
  writeErrorText(*errorTexts_, error);
  writeAll(" (");
  writeNumber(error);
  writeAll(")\n\n");
  ::_exit(Child::kFailedCode);
}

void Launch::failWorkingDirectory(int error) const noexcept {
  writeHeader();
  writeAll("\nCannot change working directory:\n");
  writeAll(cwdReport_.c_str());
  writeAll("\t");
  writeAll(reasonLabel_);
  writeErrorText(*errorTexts_, error);
  writeAll(".\n\n");
  ::_exit(Child::kFailedCode);
}

// Starts the process that runs `launch`. Without sanitizers it shares this
// process's memory until exec; the sanitizers' runtimes keep per-thread
// state that such a child would write into, so there it is a fork.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
pid_t startLaunch(Launch& launch) {
  const pid_t pid = ::fork();
  if (pid == 0) launch.run();
  return pid;
}
#else
int runLaunch(void* launch) {
  static_cast<Launch*>(launch)->run();
}

pid_t startLaunch(Launch& launch) {
  return startSharingMemory(runLaunch, &launch);
}
#endif

}  // namespace

void Child::launch(bool replaceSelf) {
  Launch launch(*this);
  if (replaceSelf) launch.run();
  Shepherd& shepherd = startShepherd();
  thread::ScopedLock locked(shepherd);
  // The collector takes the mutex before it looks a reaped child up, so the
  // child is registered before its status is processed.
  int forkError;
  {
    // Until the child has reset the handlers it inherits.
    AllSignalsBlocked blocked;
    pid = startLaunch(launch);
    forkError = errno;
  }
  if (pid == -1) RYV_RAISE(OsError(forkError), "create");
  shepherd.add(pid, notify ? this : nullptr);
}

}  // namespace ryv::proc
