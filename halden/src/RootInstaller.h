#pragma once

#include <tclap/SwitchArg.h>
#include <tclap/ValueArg.h>

#include <string>

#include "InstallerSwitches.h"
#include "Product.h"
#include "TarInstaller.h"

namespace ryv {

// The installer of the packaged product.
class RootInstaller : public TarInstaller, public InstallerSwitches {
 public:
  RootInstaller(int argc, char** argv);

  // Stops the running child and ends the run with exit code 3 through its
  // normal path.
  void onQuit() override;

 protected:
  void addSwitches() override;
  std::string getDescription() override;
  std::string getVersion() override;
  void run() override;

  // Whether this process was started by the installer itself to work as root.
  bool isReinvoked() const;
  void printBanner() const;

  TCLAP::SwitchArg info;
  TCLAP::ValueArg<std::string> unpack;
  TCLAP::ValueArg<std::string> tempdir;
  TCLAP::SwitchArg keep;
  TCLAP::SwitchArg verify;
  TCLAP::SwitchArg supported;
  TCLAP::ValueArg<std::string> restore;

  Product product;
  bool reinvoked = false;
};

}  // namespace ryv
