#pragma once

// Helpers shared by the tests of every library: a private scratch directory
// and the files in it, pipes, running a case as the unprivileged test
// account, capturing standard error, and guards that restore process
// settings a test changes.

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ryvpal/term/Terminal.h"

namespace ryv::test {

// How long a test waits for another thread before it calls the wait failed.
constexpr std::int64_t kPatienceMs = 20000;

// Whether this build runs under ThreadSanitizer.
#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderTsan = true;
#else
constexpr bool kUnderTsan = false;
#endif

// Locks and unlocks `mutex` (anything with lock() and unlock()) in another
// thread: false when that thread is still blocked after kPatienceMs. It then
// stays blocked, so the mutex is leaked to it rather than destroyed under it.
template <class Mutex>
bool lockElsewhere(std::unique_ptr<Mutex>& mutex) {
  auto taken = std::make_shared<std::promise<void>>();
  std::future<void> done = taken->get_future();
  std::thread other([raw = mutex.get(), taken] {
    raw->lock();
    raw->unlock();
    taken->set_value();
  });
  if (done.wait_for(std::chrono::milliseconds(kPatienceMs)) == std::future_status::ready) {
    other.join();
    return true;
  }
  other.detach();
  static_cast<void>(mutex.release());
  return false;
}

// Removes `path` and everything below it without following links. Directories
// are made accessible first, since tests leave mode 000 ones behind.
inline void removeTree(const std::string& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0) return;
  if (!S_ISDIR(status.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  ::chmod(path.c_str(), 0700);
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  for (const auto& name : names)
    removeTree(path + "/" + name);
  ::rmdir(path.c_str());
}

// A private (0700) directory below /tmp, removed with its contents on destruction.
class TempDir {
 public:
  TempDir() {
    char templ[] = "/tmp/ryvtest.XXXXXX";
    if (!::mkdtemp(templ)) throw std::runtime_error("mkdtemp: " + std::string(strerror(errno)));
    path_ = templ;
  }
  ~TempDir() { removeTree(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` inside the directory.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Creates or truncates `path` to hold `text`, with exactly `mode`.
inline void writeFile(const std::string& path, const std::string& text = "", mode_t mode = 0644) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  ASSERT_NE(-1, fd) << path;
  ASSERT_EQ(static_cast<ssize_t>(text.size()), ::write(fd, text.data(), text.size())) << path;
  ::close(fd);
  ASSERT_EQ(0, ::chmod(path.c_str(), mode)) << path;
}

// Everything `fd` delivers up to end of file.
inline std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got == -1 && errno == EINTR)) {
    if (got > 0) text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// The whole content of `path`, or "<missing>" when it cannot be opened.
inline std::string readFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1) return "<missing>";
  std::string text = readAll(fd);
  ::close(fd);
  return text;
}

// Creates the directory `path` with exactly `mode`.
inline void makeDir(const std::string& path, mode_t mode = 0755) {
  ASSERT_EQ(0, ::mkdir(path.c_str(), mode)) << path;
  ASSERT_EQ(0, ::chmod(path.c_str(), mode)) << path;
}

inline void makeLink(const std::string& path, const std::string& target) {
  ASSERT_EQ(0, ::symlink(target.c_str(), path.c_str())) << path;
}

inline bool isCloseOnExec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  return flags != -1 && (flags & FD_CLOEXEC);
}

// The unprivileged account the tests use (RYV_TEST_ACCOUNT), or null.
inline const passwd* testAccount() {
  const char* name = ::getenv("RYV_TEST_ACCOUNT");
  return name ? ::getpwnam(name) : nullptr;
}

// Drops this (root) process to the account named by RYV_TEST_ACCOUNT; true
// when that worked or the process is unprivileged anyway.
inline bool dropToTestAccount() {
  if (::geteuid() != 0) return true;
  const char* name = ::getenv("RYV_TEST_ACCOUNT");
  const passwd* account = testAccount();
  if (!account) {
    std::cerr << "test account RYV_TEST_ACCOUNT=" << (name ? name : "<unset>") << " not found\n";
    return false;
  }
  if (::setgroups(0, nullptr) != 0 || ::setgid(account->pw_gid) != 0 ||
      ::setuid(account->pw_uid) != 0) {
    std::cerr << "dropping to " << name << " failed: " << strerror(errno) << '\n';
    return false;
  }
  return true;
}

// Runs `body` in a forked child and returns its result as the child's exit
// code; one whose body threw exits with 127, one killed by a signal gives
// 128 + the signal number.
inline int runInChild(const std::function<int()>& body) {
  std::cout.flush();
  std::cerr.flush();
  const pid_t child = ::fork();
  if (child == -1) return -1;
  if (child == 0) {
    int code = 127;
    try {
      code = body();
    } catch (const std::exception& e) {
      std::cerr << "child threw: " << e.what() << '\n';
    }
    std::cout.flush();
    std::cerr.flush();
    // _exit: the child must not run the test framework's exit handlers.
    ::_exit(code);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) == -1) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// runInChild as the unprivileged test account when this process is root; a
// child that could not drop its rights exits with 126.
inline int runAsTestAccount(const std::function<int()>& body) {
  return runInChild([&] { return dropToTestAccount() ? body() : 126; });
}

// A pipe whose ends are closed on destruction.
class TestPipe {
 public:
  TestPipe() {
    if (::pipe2(ends_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  }
  ~TestPipe() {
    closeRead();
    closeWrite();
  }
  TestPipe(const TestPipe&) = delete;
  TestPipe& operator=(const TestPipe&) = delete;

  int readEnd() const { return ends_[0]; }
  int writeEnd() const { return ends_[1]; }
  void closeRead() { closeEnd(0); }
  void closeWrite() { closeEnd(1); }

  // Everything up to end of file; closes the own write end first.
  std::string readAll() {
    closeWrite();
    return test::readAll(ends_[0]);
  }

 private:
  void closeEnd(int end) {
    if (ends_[end] != -1) ::close(ends_[end]);
    ends_[end] = -1;
  }

  int ends_[2];
};

// Redirects descriptor 2 into an unnamed temporary file until `finish`; what
// arrives meanwhile can be read as it comes with next and nextLine.
class StderrCapture {
 public:
  StderrCapture()
      : file_(::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)),
        saved_(::fcntl(2, F_DUPFD_CLOEXEC, 3)) {
    if (file_ == -1 || saved_ == -1) {
      if (file_ != -1) ::close(file_);
      if (saved_ != -1) ::close(saved_);
      throw std::runtime_error("cannot capture standard error");
    }
    std::cerr.flush();
    std::fflush(stderr);
    ::dup2(file_, 2);
  }
  ~StderrCapture() {
    restore();
    ::close(file_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // The next `size` characters written, or what came within ten seconds.
  std::string next(std::size_t size) {
    return nextUntil([size](const std::string& text) { return text.size() == size; });
  }
  // The next line written, or what came within ten seconds.
  std::string nextLine() {
    return nextUntil([](const std::string& text) { return !text.empty() && text.back() == '\n'; });
  }

  // Ends the capture and returns everything written meanwhile.
  std::string finish() {
    restore();
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::pread(file_, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0)
      text.append(buffer, static_cast<std::size_t>(got));
    return text;
  }

 private:
  void restore() {
    if (saved_ == -1) return;
    std::cerr.flush();
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }

  std::string nextUntil(const std::function<bool(const std::string&)>& complete) {
    std::string text;
    char c;
    for (int waited = 0; !complete(text) && waited < 1000;) {
      if (::pread(file_, &c, 1, readOffset_) == 1) {
        text += c;
        ++readOffset_;
      } else {
        ::usleep(10000);
        ++waited;
      }
    }
    return text;
  }

  int file_;
  int saved_;
  off_t readOffset_ = 0;
};

// Redirects a standard stream (std::cout, std::cerr) into a string for the
// test's scope.
class StreamCapture {
 public:
  explicit StreamCapture(std::ostream& os) : os_(os), saved_(os.rdbuf(text_.rdbuf())) {}
  ~StreamCapture() { os_.rdbuf(saved_); }
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;
  std::string text() const { return text_.str(); }

 private:
  std::ostream& os_;
  std::ostringstream text_;
  std::streambuf* saved_;
};

// Sets the process's file creation mask for a scope.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : previous_(::umask(mask)) {}
  ~UmaskGuard() { ::umask(previous_); }
  UmaskGuard(const UmaskGuard&) = delete;
  UmaskGuard& operator=(const UmaskGuard&) = delete;

 private:
  mode_t previous_;
};

// Changes the working directory for a scope, then returns to the previous
// one (by path: it may not be left behind, as a removed one would be).
class CwdGuard {
 public:
  explicit CwdGuard(const std::string& dir) {
    char previous[PATH_MAX];
    if (::getcwd(previous, sizeof previous)) previous_ = previous;
    if (::chdir(dir.c_str()) != 0) ADD_FAILURE() << "chdir " << dir << ": " << strerror(errno);
  }
  ~CwdGuard() {
    if (!previous_.empty() && ::chdir(previous_.c_str()) != 0)
      ADD_FAILURE() << "chdir back to " << previous_ << ": " << strerror(errno);
  }
  CwdGuard(const CwdGuard&) = delete;
  CwdGuard& operator=(const CwdGuard&) = delete;

 private:
  std::string previous_;
};

// Sets (or with a null value unsets) an environment variable for a scope,
// then restores its previous value or absence.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) previous_ = old;
    if ((value ? ::setenv(name, value, 1) : ::unsetenv(name)) != 0)
      throw std::system_error(errno, std::generic_category(), "setenv");
  }
  ~EnvGuard() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// Sets the decided colour flags of the process for a scope.
class ColorFlags {
 public:
  ColorFlags(bool stdoutColor, bool stderrColor)
      : previousOut_(term::Terminal::m_stdout_color), previousErr_(term::Terminal::m_stderr_color) {
    term::Terminal::m_stdout_color = stdoutColor;
    term::Terminal::m_stderr_color = stderrColor;
  }
  ~ColorFlags() {
    term::Terminal::m_stdout_color = previousOut_;
    term::Terminal::m_stderr_color = previousErr_;
  }
  ColorFlags(const ColorFlags&) = delete;
  ColorFlags& operator=(const ColorFlags&) = delete;

 private:
  bool previousOut_;
  bool previousErr_;
};

// Keeps the calling thread's signal mask across a scope: takes any signal of
// `drained` left pending (so unblocking it does not end the process), then
// restores the mask. Tests that block signals use it so that their order in
// one process does not matter.
class SignalMaskGuard {
 public:
  SignalMaskGuard() { ::pthread_sigmask(SIG_BLOCK, nullptr, &saved_); }
  ~SignalMaskGuard() {
    sigset_t drained;
    ::sigemptyset(&drained);
    for (const int signal : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE})
      ::sigaddset(&drained, signal);
    const timespec now = {0, 0};
    while (::sigtimedwait(&drained, nullptr, &now) > 0) {
    }
    ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  SignalMaskGuard(const SignalMaskGuard&) = delete;
  SignalMaskGuard& operator=(const SignalMaskGuard&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace ryv::test
