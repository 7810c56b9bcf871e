#pragma once

#include <tclap/CmdLine.h>
#include <tclap/SwitchArg.h>
#include <tclap/ValueArg.h>

#include <string>

#include "product/Product.h"

namespace ryv {

// The installation choices that the payload's installation routine receives
// as switches (resolved into InstallerOptions before they are passed on).
class InstallerSwitches {
 public:
  // Registers every switch but --user and --group.
  explicit InstallerSwitches(TCLAP::CmdLine& cmd);
  InstallerSwitches(const InstallerSwitches&) = delete;
  InstallerSwitches& operator=(const InstallerSwitches&) = delete;

  // Registers --group and --user, which only products of type 0 know.
  void addAccountSwitches(TCLAP::CmdLine& cmd, ProductType type);

 protected:
  TCLAP::SwitchArg batch;
  TCLAP::SwitchArg nobackup;
  TCLAP::ValueArg<std::string> user;
  TCLAP::ValueArg<std::string> group;
  TCLAP::ValueArg<std::string> dir;
  TCLAP::SwitchArg verbose;
  TCLAP::SwitchArg compatibility;
  TCLAP::SwitchArg relaxed;
  TCLAP::SwitchArg checkCompatible;
};

}  // namespace ryv
