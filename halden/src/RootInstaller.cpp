/*
 * Sets up the installer of the packaged product. The constructor registers its switches with the
 * parser the base frame owns, fixes the build information and sets umask 022, so created files
 * lack group and other write bits. run takes a trailing "--reinvoked" for the re-run as root and
 * prints the banner only on the first run. onQuit records exit code 3 and terminates any running
 * child.
 */
#include "RootInstaller.h"

#include <sys/stat.h>

#include <cstring>
#include <iostream>

#include "InstallerText.h"
#include "TextWrap.h"
#include "ryvpal/Exception.h"
#include "ryvpal/term/Color.h"

namespace ryv {

namespace {

// The fixed build data behind the version and description texts.
BuildInfo packagedBuild() {
  BuildInfo build;
  build.arch = "x86_64";
  build.os = "linux";
  build.buildType = "release-speed";
  build.buildLabel = "release/zdm-210";
  build.libType = "shared";
  build.versionNr = "2.10";
  build.buildNr = "rev25694";
  return build;
}

}  // namespace

RootInstaller::RootInstaller(int argc, char** argv)
    : TarInstaller(argc, argv),
      InstallerSwitches(cmd),
      info("i", "info",
           installerText(
               "Print information about this RYV software package and about the Linux environment. "
               "Then exit."),
           cmd),
      unpack("x", "unpack",
             installerText("Don't actually install the RYV software package, only unpack the "
                           "contained data into "
                           "the given directory."),
             false, "", installerText("path"), cmd),
      tempdir("", "tempdir",
              installerText(
                  "Use the given path for temporary installation data. By default a unique, random "
                  "directory will be used."),
              false, "", installerText("path"), cmd),
      keep("k", "keep",
           installerText("Keep the unpacked, temporary installation data after installation."),
           cmd),
      verify("", "verify", installerText("Verify the contained archive data and exit."), cmd),
      supported("", "supported", installerText("Shows a list of supported Linux distributions."),
                cmd),
      restore("", "restore",
              installerText("Request to restore data from the given backup archive."), false, "",
              installerText("path"), cmd),
      product("zdm") {
  product.setBuildInfo(packagedBuild());
  ::umask(022);
}

void RootInstaller::onQuit() {
  exitCode = 3;
  // A pid of -1 means no child runs, so there is nothing to stop.
  const int running = child.pid;
  if (running == -1) return;
  try {
    proc::Child::terminate(running);
  } catch (const Exception&) {
    // The child has ended meanwhile.
  }
}

void RootInstaller::addSwitches() {
  addAccountSwitches(cmd, product.type());
}

std::string RootInstaller::getDescription() {
  return installerFormat("Installer program for %s", product.fullName().c_str());
}

std::string RootInstaller::getVersion() {
  return product.fullName() + " " + product.buildInfo().versionNr;
}

void RootInstaller::run() {
  reinvoked = isReinvoked();
  if (!reinvoked) printBanner();
}

bool RootInstaller::isReinvoked() const {
  // The marker counts only as the last argument; argc > 0 keeps argv[argc - 1] in range.
  return argc > 0 && std::strcmp(argv[argc - 1], "--reinvoked") == 0;
}

void RootInstaller::printBanner() const {
  const term::ColorGuard blue(std::cout, term::ColorSpec{4, true});
  // The flush puts the banner out before any later output.
  std::cout << aux::bannerBox(product.fullName()) << "\n\n" << std::flush;
}

}  // namespace ryv
