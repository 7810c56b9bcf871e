/*
 * Tests of ryv::term::Terminal against real descriptors. A pseudo-terminal stands in for a
 * terminal, a scratch regular file stands in for a non-terminal, and Redirect swaps one of them
 * onto stdin, stdout or stderr for a scope. Terminal is then built from a selector and checked
 * through fd, isTerminal, size and setEcho. localModes reads the termios local flags directly to
 * see what setEcho changed. Calls on a non-terminal, or with an unknown selector, are expected to
 * raise system errors carrying ENOTTY or EBADF.
 */
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>

#include "ExpectRaised.h"
#include "TestSupport.h"
#include "ryvpal/Errors.h"
#include "ryvpal/fs/File.h"
#include "ryvpal/term/Terminal.h"

namespace {

using ryv::term::Terminal;
using ryv::term::WindowSize;
using ryv::test::ColorFlags;
using ryv::test::EnvGuard;

// Reads errno at the throw, so it must be called right after the failing call and before anything
// else can change errno.
[[noreturn]] void failWithErrno(const char* call) {
  throw std::system_error(errno, std::generic_category(), call);
}

// A pseudo-terminal whose slave end is not this process's controlling terminal.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    // O_NOCTTY keeps the pty from becoming a controlling terminal, and O_CLOEXEC closes it on
    // exec.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ == -1) failWithErrno("posix_openpt");
    // grantpt and unlockpt must both succeed before the slave named by ptsname_r can be opened.
    if (::grantpt(master_) != 0) failWithErrno("grantpt");
    if (::unlockpt(master_) != 0) failWithErrno("unlockpt");
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) failWithErrno("ptsname_r");
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ == -1) failWithErrno("open");
  }
  ~PseudoTerminal() {
    if (slave_ != -1) ::close(slave_);
    ::close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int master() const { return master_; }
  int slave() const { return slave_; }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// A regular file in a private temporary directory.
class ScratchFile {
 public:
  ScratchFile() {
    // dir_ is declared before file_, so the directory exists when the file is created and is
    // destroyed after it. CreateExclusive requires that the name does not already exist.
    file_.open(dir_ / "plain", ryv::fs::File::ReadWrite, ryv::fs::File::CreateExclusive);
  }

  int fd() const { return file_.fd(); }

 private:
  ryv::test::TempDir dir_;
  ryv::fs::File file_;
};

// Puts `source` on descriptor `target` for a scope, then restores what was
// there (or closes it when nothing was).
class Redirect {
 public:
  Redirect(int target, int source) : target_(target) {
    // Buffered output is flushed first, so text written earlier still goes to the old descriptor
    // rather than the redirected one.
    flushStandardStreams();
    // The copy is placed at 3 or above so it can't take 0, 1 or 2. EBADF means the target was not
    // open; saved_ then stays -1 and the destructor closes the target instead of restoring it.
    saved_ = ::fcntl(target, F_DUPFD_CLOEXEC, 3);
    if (saved_ == -1 && errno != EBADF) failWithErrno("fcntl");
    if (::dup2(source, target) == -1) {
      // A throwing constructor runs no destructor, so the saved copy is closed here.
      if (saved_ != -1) ::close(saved_);
      failWithErrno("dup2");
    }
  }
  ~Redirect() {
    flushStandardStreams();
    if (saved_ == -1) {
      ::close(target_);
      return;
    }
    ::dup2(saved_, target_);
    ::close(saved_);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  // Flushes both C++ streams and, through fflush(nullptr), every C stdio output stream.
  static void flushStandardStreams() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
  }

  int target_;
  int saved_ = -1;
};

// Returns only c_lflag, where ECHO lives. On a non-terminal tcgetattr fails and this throws a
// system_error naming tcgetattr.
tcflag_t localModes(int fd) {
  termios attributes{};
  if (::tcgetattr(fd, &attributes) != 0) failWithErrno("tcgetattr");
  return attributes.c_lflag;
}

// A selector the tests expect to pick no descriptor: fd() gives -1 and calls on it report EBADF.
const Terminal::Selector kUnknownSelector = static_cast<Terminal::Selector>(7);

// With both variables unset, each stream's color follows whether it is a terminal. RYV_NO_COLOR
// set to anything, even empty, turns color off and wins over RYV_FORCE_COLOR. RYV_FORCE_COLOR set,
// even empty, turns color on for both streams whatever they are.
TEST(Terminal, DecideColorsFollowsEnvironmentThenTerminals) {
  const struct {
    const char* noColor;  // null: unset
    const char* forceColor;
    bool stdoutIsTerminal;
    bool stderrIsTerminal;
    bool expectStdout;
    bool expectStderr;
  } cases[] = {
      {nullptr, nullptr, false, false, false, false},
      {nullptr, nullptr, false, true, false, true},
      {nullptr, nullptr, true, false, true, false},
      {nullptr, nullptr, true, true, true, true},
      {"", "1", true, true, false, false},
      {"1", nullptr, true, true, false, false},
      {nullptr, "", false, false, true, true},
      {nullptr, "1", false, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "RYV_NO_COLOR=" << (c.noColor ? c.noColor : "<unset>")
                 << " RYV_FORCE_COLOR=" << (c.forceColor ? c.forceColor : "<unset>")
                 << " terminals " << c.stdoutIsTerminal << c.stderrIsTerminal);
    // Flags opposite to the expected ones, so that each must be decided.
    ColorFlags flags(!c.expectStdout, !c.expectStderr);
    EnvGuard noColor("RYV_NO_COLOR", c.noColor);
    EnvGuard forceColor("RYV_FORCE_COLOR", c.forceColor);
    PseudoTerminal pty;
    ScratchFile file;
    bool stdoutColor = false;
    bool stderrColor = false;
    {
      Redirect out(STDOUT_FILENO, c.stdoutIsTerminal ? pty.slave() : file.fd());
      Redirect err(STDERR_FILENO, c.stderrIsTerminal ? pty.slave() : file.fd());
      Terminal::decideColors();
      stdoutColor = Terminal::m_stdout_color;
      stderrColor = Terminal::m_stderr_color;
    }
    EXPECT_EQ(c.expectStdout, stdoutColor);
    EXPECT_EQ(c.expectStderr, stderrColor);
  }
}

TEST(Terminal, SelectorsNameStandardDescriptors) {
  EXPECT_EQ(STDOUT_FILENO, Terminal(Terminal::Output).fd());
  EXPECT_EQ(STDERR_FILENO, Terminal(Terminal::Error).fd());
  EXPECT_EQ(STDIN_FILENO, Terminal(Terminal::Input).fd());
  EXPECT_EQ(-1, Terminal(kUnknownSelector).fd());
  EXPECT_FALSE(Terminal(kUnknownSelector).isTerminal());
}

TEST(Terminal, IsTerminalFollowsDescriptor) {
  PseudoTerminal pty;
  ScratchFile file;
  {
    // A fresh Terminal is built after each redirect, so each result reflects what stdin is at that
    // point.
    Redirect in(STDIN_FILENO, pty.slave());
    EXPECT_TRUE(Terminal(Terminal::Input).isTerminal());
  }
  Redirect in(STDIN_FILENO, file.fd());
  EXPECT_FALSE(Terminal(Terminal::Input).isTerminal());
}

TEST(Terminal, SizeReportsWindowOfTerminal) {
  PseudoTerminal pty;
  winsize window{};
  // The window is set on the master side and read through the slave on stdin. It must come back as
  // 123 columns by 37 rows and print as columns, 'x', rows.
  window.ws_col = 123;
  window.ws_row = 37;
  ASSERT_EQ(0, ::ioctl(pty.master(), TIOCSWINSZ, &window));
  Redirect in(STDIN_FILENO, pty.slave());
  const WindowSize size = Terminal(Terminal::Input).size();
  EXPECT_EQ(123u, size.columns);
  EXPECT_EQ(37u, size.rows);
  std::ostringstream text;
  text << size;
  EXPECT_EQ("123x37", text.str());
}

TEST(Terminal, SizeOfNonTerminalRaisesOsError) {
  ScratchFile file;
  Redirect in(STDIN_FILENO, file.fd());
  // A regular file gives ENOTTY. The unknown selector gives EBADF from its -1 descriptor. Both
  // errors name size as the failing function.
  ryv::test::expectSystemError([] { Terminal(Terminal::Input).size(); }, ENOTTY, "size");
  ryv::test::expectSystemError([] { Terminal(kUnknownSelector).size(); }, EBADF, "size");
}

// Off, on, off checks both directions, and repeating off checks it works on a terminal already
// switched. Each state is compared with the starting modes with ECHO masked out, so a change to
// any other local flag fails.
TEST(Terminal, SetEchoSwitchesOnlyEcho) {
  PseudoTerminal pty;
  Redirect in(STDIN_FILENO, pty.slave());
  const tcflag_t before = localModes(pty.slave());
  for (const bool on : {false, true, false}) {
    SCOPED_TRACE(on);
    Terminal(Terminal::Input).setEcho(on);
    const tcflag_t after = localModes(pty.slave());
    EXPECT_EQ(on, (after & ECHO) != 0);
    EXPECT_EQ(before & ~tcflag_t{ECHO}, after & ~tcflag_t{ECHO});
  }
}

TEST(Terminal, SetEchoDiscardsPendingInput) {
  PseudoTerminal pty;
  const char typed[] = "secret\n";
  // Bytes written to the master arrive as typed input on the slave. poll waits up to ten seconds
  // for them to become readable, and FIONREAD confirms they are queued before setEcho runs.
  ASSERT_EQ(static_cast<ssize_t>(sizeof typed - 1), ::write(pty.master(), typed, sizeof typed - 1));
  pollfd ready{pty.slave(), POLLIN, 0};
  ASSERT_EQ(1, ::poll(&ready, 1, 10000));
  int pending = 0;
  ASSERT_EQ(0, ::ioctl(pty.slave(), FIONREAD, &pending));
  ASSERT_GT(pending, 0);

  Redirect in(STDIN_FILENO, pty.slave());
  Terminal(Terminal::Input).setEcho(false);
  ASSERT_EQ(0, ::ioctl(pty.slave(), FIONREAD, &pending));
  // After setEcho(false) the queue must be empty, so switching echo off also discards unread
  // input.
  EXPECT_EQ(0, pending);
}

TEST(Terminal, SetEchoOnNonTerminalRaisesOsError) {
  ScratchFile file;
  Redirect in(STDIN_FILENO, file.fd());
  // Both values are tried, and each case expects ENOTTY for a file and EBADF for the unknown
  // selector, with setEcho named.
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    ryv::test::expectSystemError([on] { Terminal(Terminal::Input).setEcho(on); }, ENOTTY,
                                 "setEcho");
    ryv::test::expectSystemError([on] { Terminal(kUnknownSelector).setEcho(on); }, EBADF,
                                 "setEcho");
  }
}

}  // namespace
