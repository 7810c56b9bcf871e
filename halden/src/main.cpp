/*
 * Builds a RootInstaller from the command line and runs it. Installer errors and argument-parsing
 * errors are printed on standard error and end the process with status 2.
 */
#include <tclap/ArgException.h>

#include <iostream>

#include "InstallerText.h"
#include "RootInstaller.h"
#include "ryvpal/Exception.h"

int main(int argc, char** argv) {
  try {
    ryv::RootInstaller installer(argc, argv);
    // When nothing is thrown, execute's own result is the exit status.
    return installer.execute(false);
  } catch (const ryv::Exception& e) {
    std::cerr << ryv::installerText("Error occured") << ":\n" << ryv::fullReport(e) << std::endl;
  } catch (const TCLAP::CmdLineParseException& e) {
    std::cerr << ryv::installerText("The command line arguments could not be parsed") << ":\n\n"
              << e.what() << std::endl;
  }
  return 2;
}
