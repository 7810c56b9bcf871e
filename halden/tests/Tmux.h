#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ChildComm.h"
#include "TestSupport.h"

namespace ryv::test {

// A program on a real terminal: a detached tmux session on a server of its
// own (its socket in a private directory), whose one pane runs `command`
// (a program and its arguments), then shows "[exit <code>]" and stays open
// until the object ends the server. Keys are typed with sendKeys, the
// terminal read with screen.
class TmuxSession {
 public:
  explicit TmuxSession(const std::vector<std::string>& command) : socket_(dir_ / "socket") {
    // A caught INT is reset in the program; the shell lives on to report.
    std::vector<std::string> arguments = {
        "new-session", "-d", "-x",
        "160",         "-y", "50",
        "sh",          "-c", "trap : INT; \"$@\"; echo \"[exit $?]\"; exec sleep 3600",
        "sh"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    started_ = tmux(arguments);
  }
  ~TmuxSession() { tmux({"kill-server"}); }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }

  // The tmux server's process, an ancestor of every program in the pane.
  pid_t serverPid() {
    std::string text;
    tmux({"display-message", "-p", "#{pid}"}, &text);
    return static_cast<pid_t>(std::atoi(text.c_str()));
  }

  // Keys in tmux's names: "n", "Enter", "C-c".
  void sendKeys(const std::vector<std::string>& keys) {
    std::vector<std::string> arguments = {"send-keys", "-t", "0"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    tmux(arguments);
  }

  std::string screen() {
    std::string text;
    tmux({"capture-pane", "-p", "-t", "0"}, &text);
    return text;
  }

  // Waits up to `timeoutMs` for `text` on the screen, whose lines end
  // without trailing blanks.
  bool waitFor(const std::string& text, int timeoutMs = 20000) {
    for (int waited = 0; waited < timeoutMs; waited += 50) {
      if (screen().find(text) != std::string::npos) return true;
      ::usleep(50 * 1000);
    }
    return false;
  }

 private:
  bool tmux(const std::vector<std::string>& arguments, std::string* output = nullptr) {
    aux::ChildComm child;
    if (!child.setProgram("tmux")) return false;
    child.args.insert(child.args.end(), {"-S", socket_, "-f", "/dev/null"});
    child.args.insert(child.args.end(), arguments.begin(), arguments.end());
    const std::string noInput;
    std::string ignored;
    return child.pipe(&noInput, output ? output : &ignored, &ignored);
  }

  TempDir dir_;
  std::string socket_;
  bool started_ = false;
};

}  // namespace ryv::test
