/*
 * Declares the installer's TCLAP switches with translated help texts. The flags and --dir are
 * registered with the command line as they are built. --user and --group are built without it and
 * reach the parser only through addAccountSwitches, for one product type.
 */
#include "app/options/InstallerSwitches.h"

#include "InstallerText.h"

namespace ryv {

// Passing cmd to each flag and to dir registers it at construction; user and group get no cmd and
// are only described here, as optional with an empty default.
InstallerSwitches::InstallerSwitches(TCLAP::CmdLine& cmd)
    : batch("b", "batch",
            installerText(
                "Unattended batch installation mode. No questions will be asked, default settings "
                "will be applied."),
            cmd),
      nobackup("n", "nobackup",
               installerText("Don't create a backup of an old installation, if this is an update."),
               cmd),
      user("u", "user",
           installerText("Specifies the user account for which to install the software. By default "
                         "the calling "
                         "user is used."),
           false, "", installerText("username")),
      group("g", "group",
            installerText(
                "Specifies a group account for which to install the software. By default a special "
                "'ryv' group is used."),
            false, "", installerText("groupname")),
      dir("d", "dir",
          installerText("Specifies the default installation directory for the product. If an "
                        "unattended batch "
                        "installation is performed this value will be used."),
          false, "", installerText("path"), cmd),
      verbose("v", "verbose",
              installerText("Enables extra message output for debugging or security purposes."),
              cmd),
      compatibility(
          "", "compatibility",
          installerText(
              "Enables logic for better compatibility with unexpected environment "
              "conditions, while sacrificing some features. Use this only if the installer "
              "isn't working for you without it."),
          cmd),
      relaxed("", "relaxed",
              installerText("Allows to ignore certain error conditions during installation."), cmd),
      checkCompatible(
          "", "check-compatible",
          installerText(
              "Don't actually install the product but only check whether preconditions are "
              "met for a successful installation. If all checks succeed an exit code of "
              "zero is returned. On errors appropriate messages are output and an exit "
              "code of non-zero is returned"),
          cmd) {}

// TCLAP parses only the switches it holds, so for other product types "--user" and "--group" are
// unknown to the parser; this must run before cmd parses the arguments.
void InstallerSwitches::addAccountSwitches(TCLAP::CmdLine& cmd, ProductType type) {
  if (type != ProductType::Kev) return;
  cmd.add(group);
  cmd.add(user);
}

}  // namespace ryv
