// Verification and size report of the archive an installer carries.
#include <algorithm>
#include <cerrno>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "InstallerText.h"
#include "app/JoinedThread.h"
#include "app/ProgramStart.h"
#include "app/TarInstaller.h"
#include "product/OwnPackage.h"
#include "ryvpal/Errors.h"
#include "ryvpal/ShownText.h"
#include "ryvpal/Strings.h"
#include "ryvpal/fs/File.h"

namespace ryv {

namespace {

constexpr const char* kDigestMismatch =
    "its archive does not match the digest its package header records";

void printSize(std::ostream& os, const char* label, std::uint64_t size) {
  os << label << ": " << sizeText(size) << '\n';
}

// Whether sha256sum's output starts with the recorded digest in hexadecimal.
bool sameDigest(const std::string& output, const unsigned char* recorded) {
  // The hex text ends at the first space; with no space, find gives npos and substr keeps the
  // whole output.
  const std::optional<std::vector<unsigned char>> digest =
      parseHex(std::string_view(output).substr(0, output.find(' ')));
  // The two-range std::equal also fails when the parsed length differs from kDigestLength.
  return digest && std::equal(digest->begin(), digest->end(), recorded, recorded + kDigestLength);
}

}  // namespace

bool TarInstaller::findChecksum(aux::ChildComm& checker, bool verbose) {
  // Without sha256sum this returns false; callers print the step and then printChecksumMissing.
  if (!prepareProgram(checker, "sha256sum", "")) return false;
  if (verbose) {
    printDetail(
        installerFormat("using '%s' for checksumming", shownName(checker.args.front()).c_str()),
        false);
  }
  // -b makes sha256sum read in binary mode.
  checker.args.push_back("-b");
  return true;
}

void TarInstaller::printChecksumStep() {
  std::cout << installerText("Verfying contained installation data... ") << std::flush;
}

void TarInstaller::printChecksumMissing() {
  printFailed();
  printWarning(installerFormat(
      "Cannot verify data, because the '%s' program wasn't found on this system", "sha256sum"));
}

bool TarInstaller::verifyPayload(bool verbose) {
  // The search runs before the step line so that a verbose detail line appears above it.
  const bool found = findChecksum(child, verbose);
  printChecksumStep();
  if (!found) {
    printChecksumMissing();
    return false;
  }
  StepProgress progress(tarSize);
  if (!progress.shown()) {
    // Nothing to show: the program reads the archive as the unpacking's
    // check does.
    JoinedThread feeder{startChecksum(child)};
  } else {
    child.create(aux::ChildComm::PIPE_IN | aux::ChildComm::PIPE_OUT);
    try {
      writePayload(child, &progress);
    } catch (const OsError& e) {
      // The program ended without reading everything; its exit status tells.
      if (e.errorCode() != EPIPE) throw;
    }
    progress.erase();
    // Closing the input gives sha256sum end of file, after which it prints the digest.
    child.closeIn();
  }
  return printChecksumVerdict(checksumVerdict(child));
}

std::thread TarInstaller::startChecksum(aux::ChildComm& checker) const {
  fs::File self;
  if (openPayloadToFileEnd(self)) {
    // When the payload can be opened as a file region, its descriptor becomes the program's input
    // directly and no feeding thread is needed. inFd is reset afterwards so that a later create
    // does not reuse it.
    checker.inFd = self.fd();
    checker.create(aux::ChildComm::KEEP_IN | aux::ChildComm::PIPE_OUT);
    checker.inFd = -1;
    return {};
  }
  checker.create(aux::ChildComm::PIPE_IN | aux::ChildComm::PIPE_OUT);
  // Otherwise a thread writes the payload into the pipe; the caller must join the returned thread.
  return std::thread([this, &checker] {
    try {
      writePayload(checker, nullptr);
    } catch (const Exception&) {
      // sha256sum ended early or the file could not be read: its exit
      // status or its digest tells.
    }
    checker.closeIn();
  });
}

TarInstaller::ChecksumVerdict TarInstaller::checksumVerdict(aux::ChildComm& checker) const {
  char output[512];
  // One read of at most 512 bytes is enough for a single digest line.
  const std::size_t got = checker.readOut(output, sizeof output, true);
  // More output than expected must not keep the program waiting for a reader.
  checker.out.close();
  ChecksumVerdict verdict;
  if (!checker.wait()) {
    // A killed program counts as stopped and gets the interruption text instead of a failure.
    verdict.stopped = stepStopped(checker.result().killed());
    verdict.error = verdict.stopped ? installerText("The check was interrupted.")
                                    : installerFormat("Running '%s' failed", "sha256sum");
    return verdict;
  }
  std::vector<std::string> fields;
  split(std::string(output, got), ' ', fields);
  const std::size_t length = fields.empty() ? 0 : fields.front().size();
  // The first field must hold two hex digits per digest byte; anything else is reported with both
  // lengths.
  if (length != 2 * kDigestLength) {
    verdict.error = installerFormat(
        "Hash value obtained from '%s' has got an unexpected length: %zd instead of %zd",
        "sha256sum", static_cast<ssize_t>(length), static_cast<ssize_t>(2 * kDigestLength));
    return verdict;
  }
  if (!sameDigest(fields.front(), recordedDigest)) {
    // In the words of every other damaged file.
    verdict.error = damagedFileMessage(ownFileName(argv[0]), kDigestMismatch);
    return verdict;
  }
  verdict.holds = true;
  return verdict;
}

bool TarInstaller::printChecksumVerdict(const ChecksumVerdict& verdict) {
  if (verdict.holds) {
    printSucceeded();
    return true;
  }
  printFailed();
  printError(verdict.error);
  return false;
}

std::string sizeText(std::uint64_t size) {
  std::ostringstream text;
  // Example: 1572864 gives "1572864 bytes (1.50 MB)", because 1572864 / 1024 / 1024 = 1.5.
  text << size << " bytes (" << std::fixed << std::setprecision(2)
       << static_cast<double>(size) / 1024 / 1024 << " MB)";
  return text.str();
}

void printPayloadSizes(std::ostream& os, std::uint64_t tarSize, std::uint64_t unpackedBytes,
                       std::optional<std::uint64_t> attachedConfigSize) {
  printSize(os, installerText("Size of contained data"), tarSize);
  printSize(os, installerText("Size of the unpacked data"), unpackedBytes);
  // The configuration line appears only when a size was given.
  if (attachedConfigSize)
    printSize(os, installerText("Size of attached configuration"), *attachedConfigSize);
}

}  // namespace ryv
