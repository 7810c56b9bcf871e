#include "app/TarInstaller.h"

#include <iostream>

#include "ChildComm.h"
#include "InstallerText.h"

namespace ryv {

TarInstaller::TarInstaller(int argc, char** argv, const Payload& payload)
    : PrivilegeApp(argc, argv),
      tarData(payload.tarData),
      tarSize(payload.tarSize),
      recordedDigest(payload.digest),
      catalogueEnd(payload.catalogueEnd),
      tarHasTimestampWarning(probeTar()) {
  // The auxiliary library's texts, such as the choices of questions.
  aux::bindCatalogue();
  setUpLanguage();
}

void TarInstaller::resetChild(const std::string& workingDir) {
  child.args.resize(1);
  child.program.clear();
  child.cwd = workingDir;
  child.inFd = child.outFd = child.errFd = -1;
}

bool TarInstaller::findTar(TarDetail detail, TarStep step) {
  resetChild("");
  if (!child.setProgram("tar")) {
    if (step == TarStep::Open) printFailed();
    printError(installerFormat("Unable to find the '%s' utility", "tar"));
    return false;
  }
  if (detail == TarDetail::Shown) {
    printDetail(
        installerFormat("using '%s' for unpacking installation data", child.args.front().c_str()),
        true);
  }
  return true;
}

bool TarInstaller::probeTar() {
  if (!findTar(TarDetail::Hidden, TarStep::None)) return false;
  // A tar that knows its warning keywords lists them for an unknown one.
  child.args.push_back("--warning=no-xxx");
  std::string output;
  child.pipe(nullptr, &output, &output);
  return output.find("timestamp") != std::string::npos;
}

}  // namespace ryv
