#pragma once

#include <tclap/SwitchArg.h>

#include "app/AppBase.h"
#include "distro/Distro.h"

namespace ryv {

// An application that may run itself again with root rights through sudo
// or su; the user may force the tool.
class PrivilegeApp : public AppBase {
 public:
  PrivilegeApp(int argc, char** argv);

 protected:
  // Parses, then selects the tool: sudo when forced, else the
  // distribution's proposal.
  void parse() override;

 private:
  // The privilege texts are bound before the switches use them.
  bool marlowBound_;

 protected:
  TCLAP::SwitchArg sudoSwitch;
  TCLAP::SwitchArg suSwitch;
  // Detected once, at construction.
  const Distro* const distro;
  // The privilege tool of this run.
  EscalationTool tool = EscalationTool::UnknownTool;
};

}  // namespace ryv
