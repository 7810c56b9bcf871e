#pragma once

#include <string>

#include "ChildComm.h"
#include "PrivilegeApp.h"
#include "StepPrinter.h"
#include "ryvpal/Gettext.h"

namespace ryv {

// An installer whose data is a tar archive: it owns the one child process
// object it runs tar, sha256sum, rm and the installation routine with.
class TarInstaller : public PrivilegeApp, public StepPrinter {
 public:
  TarInstaller(int argc, char** argv);

  // Quit requests during set-up are left to the child processes.
  void onQuit() override {}

 protected:
  // The installer's own texts, the process's default text domain.
  Gettext installerDomain;
  // The one child object; before each use its arguments are cut back to
  // the program and its descriptors reset.
  aux::ChildComm child;
};

}  // namespace ryv
