/*
 * Builds the frame for programs that can re-run as root. It binds the "marlow" texts, registers
 * --sudo and --su, and keeps the detected distribution. After parsing, it picks the privilege
 * tool.
 */
#include "app/PrivilegeApp.h"

#include "MarlowText.h"
#include "ryvpal/Locale.h"
#include "ryvpal/Text.h"

namespace ryv {

PrivilegeApp::PrivilegeApp(int argc, char** argv)
    : AppBase(argc, argv, SignalHandler::AtStart, Locale::kSystemSetting),
      marlowBound_(Locale::bindDomain("marlow")),
      sudoSwitch("", "sudo", marlowText("Force use of 'sudo' for gaining root privileges."), cmd),
      suSwitch("", "su", marlowText("Force use of 'su' for gaining root privileges."), cmd),
      distro(&Distro::instance()) {}

void PrivilegeApp::parse() {
  AppBase::parse();
  // A forced --sudo wins; otherwise the distribution's tool is used.
  tool = sudoSwitch.isSet() ? EscalationTool::Sudo : distro->m_tool;
}

}  // namespace ryv
