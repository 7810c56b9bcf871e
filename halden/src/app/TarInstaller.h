#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "ChildComm.h"
#include "app/PrivilegeApp.h"
#include "app/StepPrinter.h"
#include "product/AttachedConfig.h"
#include "product/Payload.h"
#include "ryvpal/Gettext.h"

namespace ryv {

// "Size of contained data" and, with an attached configuration, its size.
void printPayloadSizes(std::ostream& os, std::uint64_t tarSize, const AttachedConfig& attached);

// An installer whose data is a tar archive carried in its own executable:
// it verifies the archive and owns the one child process object it runs
// tar, sha256sum, rm and the installation routine with.
class TarInstaller : public PrivilegeApp, public StepPrinter {
 public:
  TarInstaller(int argc, char** argv, const Payload& payload);

  // Quit requests during set-up are left to the child processes.
  void onQuit() override {}

  // Compares the archive's SHA-256 digest, computed by sha256sum, with the
  // recorded one; reports the outcome as a console step.
  bool verifyPayload(bool verbose);

 protected:
  // Whether findTar prints the "using ..." detail line of --verbose.
  enum class TarDetail { Hidden, Shown };
  // Whether a console step is open that a missing tar closes with its failure.
  enum class TarStep { None, Open };
  // Searches tar for `child`; a missing tar is reported, after closing an
  // open console step with its failure.
  bool findTar(TarDetail detail, TarStep step);
  // Whether this system's tar knows the "timestamp" warning keyword.
  bool probeTar();
  // Prepares `child` for its next program: only the program slot is kept
  // and every stream is inherited again.
  void resetChild(const std::string& workingDir);

  // The installer's own texts, the process's default text domain.
  Gettext installerDomain;
  const unsigned char* const tarData;
  const std::uint64_t tarSize;
  const unsigned char* const recordedDigest;
  AttachedConfig attached;
  aux::ChildComm child;
  const bool tarHasTimestampWarning;
};

}  // namespace ryv
