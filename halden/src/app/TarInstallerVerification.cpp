// Verification and size report of the archive an installer carries.
#include <cerrno>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "InstallerText.h"
#include "app/ProgramStart.h"
#include "app/TarInstaller.h"
#include "ryvpal/Errors.h"
#include "ryvpal/Strings.h"
#include "ryvpal/fs/File.h"

namespace ryv {

namespace {

void printSize(std::ostream& os, const char* label, std::uint64_t size) {
  os << label << ": " << sizeText(size) << '\n';
}

// The first word of the program's output as 32 bytes of hexadecimal.
bool sameDigest(const std::string& hex, const unsigned char* recorded) {
  // Reads the first 64 characters as 32 hex pairs and compares each with its recorded byte. The
  // caller has already checked the length, so no substr runs short. For example, "0a" parses to 10
  // and must equal recorded[i].
  for (std::size_t i = 0; i < kDigestLength; ++i) {
    const std::string pair = hex.substr(2 * i, 2);
    if (std::strtoul(pair.c_str(), nullptr, 16) != recorded[i]) return false;
  }
  return true;
}

}  // namespace

bool TarInstaller::verifyPayload(bool verbose) {
  // The shared child object runs sha256sum here.
  const bool found = prepareProgram(child, "sha256sum", "");
  if (found && verbose) {
    printDetail(installerFormat("using '%s' for checksumming", child.args.front().c_str()), false);
  }
  std::cout << installerText("Verfying contained installation data... ") << std::flush;
  if (!found) {
    printFailed();
    printWarning(installerFormat(
        "Cannot verify data, because the '%s' program wasn't found on this system", "sha256sum"));
    return false;
  }

  // -b reads in binary mode, so the digest covers the archive's bytes exactly as stored.
  child.args.push_back("-b");
  StepProgress progress(tarSize);
  fs::File self;
  // The file is handed over directly only when no progress display is shown and the archive ends
  // the file. Otherwise the archive goes through a pipe, so that progress can follow it.
  if (!progress.shown() && openPayloadToFileEnd(self)) {
    // Nothing to show: the program reads the archive from the file itself.
    child.inFd = self.fd();
    child.create(aux::ChildComm::KEEP_IN | aux::ChildComm::PIPE_OUT);
    // Reset once the child has started, so the field no longer refers to the file that is closed
    // next.
    child.inFd = -1;
    self.close();
  } else {
    child.create(aux::ChildComm::PIPE_IN | aux::ChildComm::PIPE_OUT);
    try {
      writePayload(progress);
    } catch (const OsError& e) {
      // The program ended without reading everything; its exit status tells.
      if (e.errorCode() != EPIPE) throw;
    }
    // Cleared before the outcome is printed on the step's line.
    progress.erase();
    // Closing the input gives sha256sum end of file, after which it prints its digest.
    child.closeIn();
  }
  char output[512];
  const std::size_t got = child.readOut(output, sizeof output, true);
  // More output than expected must not keep the program waiting for a reader.
  child.out.close();
  // A failing exit status is reported as interrupted when a quit request explains it, and as a
  // failed run otherwise.
  if (!child.wait()) {
    printFailed();
    printError(stepStopped(child.result().killed())
                   ? installerText("The check was interrupted.")
                   : installerFormat("Running '%s' failed", "sha256sum"));
    return false;
  }

  std::vector<std::string> fields;
  split(std::string(output, got), ' ', fields);
  // The first space-separated word must be exactly 64 characters long. Empty output gives a length
  // of 0 and fails here.
  const std::size_t length = fields.empty() ? 0 : fields.front().size();
  if (length != 2 * kDigestLength) {
    printFailed();
    printError(installerFormat(
        "Hash value obtained from '%s' has got an unexpected length: %zd instead of %zd",
        "sha256sum", static_cast<ssize_t>(length), static_cast<ssize_t>(2 * kDigestLength)));
    return false;
  }
  if (!sameDigest(fields.front(), recordedDigest)) {
    printError(installerText("The computed hash value doesn't match the recorded hash value"));
    return false;
  }
  printSucceeded();
  return true;
}

std::string sizeText(std::uint64_t size) {
  std::ostringstream text;
  text << size << " bytes (" << std::fixed << std::setprecision(2)
       << static_cast<double>(size) / 1024 / 1024 << " MB)";
  return text.str();
}

void printPayloadSizes(std::ostream& os, std::uint64_t tarSize, std::uint64_t unpackedBytes,
                       const std::optional<std::string>& attachedConfig) {
  printSize(os, installerText("Size of contained data"), tarSize);
  printSize(os, installerText("Size of the unpacked data"), unpackedBytes);
  // The attached-configuration line appears only when a configuration is present.
  if (attachedConfig)
    printSize(os, installerText("Size of attached configuration"), attachedConfig->size());
}

}  // namespace ryv
