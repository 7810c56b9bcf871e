/*
 * Wraps the standard descriptor chosen by a Selector for terminal checks, window size and echo
 * control. decideColors sets the process-wide flags that tell whether standard output and standard
 * error get colour.
 */
#include "ryvpal/term/Terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

#include "ryvpal/Eintr.h"
#include "ryvpal/Errors.h"

namespace ryv::term {

bool Terminal::m_stdout_color = false;
bool Terminal::m_stderr_color = false;

void Terminal::decideColors() {
  m_stdout_color = false;
  m_stderr_color = false;
  // RYV_NO_COLOR wins when both variables are set; without either, each stream is coloured only if
  // it is a terminal.
  if (std::getenv("RYV_NO_COLOR")) return;
  if (std::getenv("RYV_FORCE_COLOR")) {
    m_stdout_color = true;
    m_stderr_color = true;
    return;
  }
  m_stdout_color = ::isatty(STDOUT_FILENO) == 1;
  m_stderr_color = ::isatty(STDERR_FILENO) == 1;
}

Terminal::Terminal(Selector selector) {
  switch (selector) {
    case Output:
      fd_ = STDOUT_FILENO;
      break;
    case Error:
      fd_ = STDERR_FILENO;
      break;
    case Input:
      fd_ = STDIN_FILENO;
      break;
    default:
      // An unknown selector leaves -1, so isTerminal returns false and the checked calls raise.
      fd_ = -1;
  }
}

bool Terminal::isTerminal() const {
  return ::isatty(fd_) == 1;
}

WindowSize Terminal::size() const {
  winsize window{};
  checkCall(::ioctl(fd_, TIOCGWINSZ, &window), "size");
  // Columns come first: an 80 by 24 window gives {80, 24}.
  return WindowSize{window.ws_col, window.ws_row};
}

void Terminal::setEcho(bool on) const {
  termios attributes{};
  checkCall(::tcgetattr(fd_, &attributes), "setEcho");
  if (on) {
    attributes.c_lflag |= ECHO;
  } else {
    attributes.c_lflag &= ~tcflag_t{ECHO};
  }
  // Waiting for pending output to drain may be interrupted by a signal.
  checkCall(posix::retryOnIntr([&] { return ::tcsetattr(fd_, TCSAFLUSH, &attributes); }),
            "setEcho");
}

}  // namespace ryv::term
