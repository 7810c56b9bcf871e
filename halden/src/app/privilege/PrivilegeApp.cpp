/*
 * Lets an application run its own executable again as root. The constructor registers the --sudo
 * and --su switches and finds both tools, and parse picks the tool. runAsRoot then reruns the
 * command line through Privilege and turns the tool's outcome into exitCode and a RootRun value.
 * parse must run before runAsRoot, which depends on the chosen tool.
 */
#include "app/privilege/PrivilegeApp.h"

#include <sys/wait.h>

#include <iostream>

#include "MarlowText.h"
#include "TextWrap.h"
#include "ryvpal/Locale.h"
#include "ryvpal/Text.h"
#include "ryvpal/proc/Info.h"
#include "ryvpal/term/Color.h"

namespace ryv {

namespace {

void printError(const std::string& text) {
  const term::ColorGuard error(term::ec_guard);
  error.stream() << text << '\n';
}

}  // namespace

// marlowBound_ is declared before the switches, so the "marlow" domain is bound before marlowText
// builds their help texts.
PrivilegeApp::PrivilegeApp(int argc, char** argv)
    : AppBase(argc, argv, SignalHandler::AtStart, Locale::kSystemSetting),
      marlowBound_(Locale::bindDomain("marlow")),
      sudoSwitch("", "sudo", marlowText("Force use of 'sudo' for gaining root privileges."), cmd),
      suSwitch("", "su", marlowText("Force use of 'su' for gaining root privileges."), cmd),
      distro(&Distro::instance()) {
  Privilege::findTools();
}

void PrivilegeApp::parse() {
  AppBase::parse();
  // When both switches are set, sudo is chosen here; runAsRoot then refuses the run.
  if (sudoSwitch.isSet()) {
    privilege.tool = EscalationTool::Sudo;
  } else if (suSwitch.isSet()) {
    privilege.tool = EscalationTool::Su;
  } else {
    privilege.tool = distro->m_tool;
  }
}

std::vector<std::string> PrivilegeApp::getReinvokeCommand() {
  std::vector<std::string> command(argv, argv + argc);
  // An empty argv still gets a first slot, which the executable's path fills.
  if (command.empty()) command.emplace_back();
  command.front() = proc::exe();
  return command;
}

PrivilegeApp::RootRun PrivilegeApp::runAsRoot(const std::string& prompt, proc::Result& result) {
  if (privilege.user.uid == 0) return RootRun::AlreadyRoot;
  if (suSwitch.isSet() && sudoSwitch.isSet()) {
    printError(marlowFormat("Cannot use %s and %s override at the same time", "su", "sudo"));
    exitCode = 2;
    return RootRun::Failed;
  }
  if (!privilege.available()) {
    const term::ColorGuard error(term::ec_guard);
    error.stream() << aux::wordWrap(marlowFormat(
                          "The configured privilege escalation tool '%s' could not be found on "
                          "your system.\nPlease check the --su and --sudo switches for selecting "
                          "an alternative.",
                          displayName(privilege.tool).c_str()))
                   << '\n';
    exitCode = 2;
    return RootRun::Failed;
  }
  result = privilege.run(prompt, getReinvokeCommand(), 0, false);
  // Exit codes for a finished run are: killed gives 3, an abnormal end 255, and any other status
  // its own exit code. Status 1, the tools' refusal, falls through to the failure message with 2,
  // and so does a run that did not finish.
  if (result.finished) {
    if (result.killed()) {
      exitCode = 3;
      return RootRun::Ended;
    }
    if (!WIFEXITED(result.status)) {
      exitCode = 255;
      return RootRun::Ended;
    }
    const int code = WEXITSTATUS(result.status);
    // sudo and su end with 1 when they refuse.
    if (code != 1) {
      exitCode = code;
      return code == 0 ? RootRun::Succeeded : RootRun::Ended;
    }
  }
  printError(marlowText("Failed gaining root privileges."));
  exitCode = 2;
  return RootRun::Failed;
}

}  // namespace ryv
