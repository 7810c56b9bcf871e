#pragma once

#include <tclap/SwitchArg.h>

#include <string>
#include <vector>

#include "app/AppBase.h"
#include "app/privilege/Privilege.h"
#include "distro/Distro.h"
#include "ryvpal/proc/Child.h"

namespace ryv {

// An application that may run itself again with root rights through sudo
// or su; the user may force the tool.
class PrivilegeApp : public AppBase {
 public:
  PrivilegeApp(int argc, char** argv);

  // How a run as root ended.
  enum class RootRun {
    Succeeded,  // the second process ended with exit code 0
    Ended,      // it ended otherwise; its status is delivered
    Failed,     // a failure, reported; exit code 2
    AlreadyRoot,
  };

 protected:
  // Parses, then selects the tool: sudo when forced, su when forced, else
  // the distribution's proposal.
  void parse() override;

  // The command line that runs this program again: its arguments, with the
  // running executable's full path first.
  virtual std::vector<std::string> getReinvokeCommand();
  // Runs this program again as root through the selected tool, with
  // `prompt` before the password question; sets exitCode from the outcome
  // and hands the tool's result to `result`.
  RootRun runAsRoot(const std::string& prompt, proc::Result& result);

 private:
  // The privilege texts are bound before the switches use them.
  bool marlowBound_;

 protected:
  TCLAP::SwitchArg sudoSwitch;
  TCLAP::SwitchArg suSwitch;
  // Detected once, at construction.
  const Distro* const distro;
  Privilege privilege;
};

}  // namespace ryv
