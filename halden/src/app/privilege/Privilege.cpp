#include "app/privilege/Privilege.h"

#include <iostream>

#include "ryvpal/Errors.h"
#include "ryvpal/fs/Ops.h"
#include "ryvpal/proc/RootEnvironment.h"

namespace ryv {

std::string Privilege::m_su;
std::string Privilege::m_sudo;

void Privilege::findTools() {
  m_su = fs::findProgram("su");
  m_sudo = fs::findProgram("sudo");
}

bool Privilege::available() const {
  switch (tool) {
    case EscalationTool::Su:
      return !m_su.empty();
    case EscalationTool::Sudo:
      return !m_sudo.empty();
    default:
      return false;
  }
}

proc::Result Privilege::run(const std::string& prompt, const std::vector<std::string>& command,
                            std::uint32_t uid, bool login) {
  if (!available())
    RYV_RAISE(UsageError("Selected privilege escalation tool is not available"), "run");
  std::vector<std::string>& args = child.args;
  if (tool == EscalationTool::Sudo) {
    // %p and %H are sudo's own placeholders: the user and the host.
    args = {m_sudo, "-p", prompt + "\npassword for %p@%H: "};
    if (uid != 0) args.insert(args.end(), {"-u", "#" + std::to_string(uid)});
    if (login) args.push_back("-i");
    args.insert(args.end(), command.begin(), command.end());
  } else {
    if (!prompt.empty()) std::cout << prompt << std::endl;
    // su hands its command to a shell: every argument is quoted, so that it
    // arrives as it was given.
    std::string line;
    for (const std::string& word : command) {
      if (!line.empty()) line += ' ';
      line += shellQuoted(word);
    }
    args = {m_su};
    if (login) args.push_back("-l");
    args.insert(args.end(), {"-c", line});
    if (uid != 0) {
      UserInfo target;
      target.uid = uid;
      target.resolve(false, false);
      args.push_back(target.name);
    }
  }
  // Nothing of this account's environment reaches the tool or root's shell:
  // su keeps what it is given, and its shell reads BASH_ENV.
  child.env = proc::rootEnvironment(proc::currentEnvironment(), {});
  child.create();
  return child.wait();
}

std::string shellQuoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace ryv
