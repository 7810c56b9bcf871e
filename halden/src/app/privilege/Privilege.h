#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "distro/Distro.h"
#include "ryvpal/UserInfo.h"
#include "ryvpal/proc/Child.h"

namespace ryv {

// Runs a command as another user through the system's privilege escalation
// tool, sudo or su; the tool asks for the credentials on the terminal.
class Privilege {
 public:
  // The full paths of su and sudo found on PATH; empty when missing.
  static std::string m_su;
  static std::string m_sudo;

  // Searches su and sudo.
  static void findTools();

  // The tool that run uses; none until one is chosen.
  EscalationTool tool = EscalationTool::UnknownTool;
  // The process's effective user at construction.
  UserInfo user = UserInfo::m_eff_info;
  // The tool's process; its working directory is the caller's to set.
  proc::Child child;

  Privilege() { child.args.emplace_back(); }

  // Whether the chosen tool was found.
  bool available() const;
  // Runs `command` as the user `uid` (with a login shell when `login`) and
  // waits for it; `prompt` introduces the tool's password question. Raises
  // UsageError when the chosen tool is not available.
  proc::Result run(const std::string& prompt, const std::vector<std::string>& command,
                   std::uint32_t uid, bool login);
};

// `word` quoted for the POSIX shell: in single quotes, an embedded quote as '\''.
std::string shellQuoted(const std::string& word);

}  // namespace ryv
