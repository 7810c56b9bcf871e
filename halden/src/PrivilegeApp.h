#pragma once

#include <tclap/SwitchArg.h>

#include "AppBase.h"

namespace ryv {

// An application that may run itself again with root rights through sudo
// or su; the user may force the tool.
class PrivilegeApp : public AppBase {
 public:
  PrivilegeApp(int argc, char** argv);

 private:
  // The privilege texts are bound before the switches use them.
  bool marlowBound_;

 protected:
  TCLAP::SwitchArg sudoSwitch;
  TCLAP::SwitchArg suSwitch;
};

}  // namespace ryv
