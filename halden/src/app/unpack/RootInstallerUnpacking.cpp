// Unpacking the carried archive into the run's temporary directory: the
// step in its order and the checked unpacking beside sha256sum. Where the
// data goes and what must hold of it are checked in UnpackTarget.cpp.
#include <iostream>
#include <string>
#include <vector>

#include "InstallerText.h"
#include "TextWrap.h"
#include "app/JoinedThread.h"
#include "app/RootInstaller.h"
#include "app/unpack/TempBases.h"
#include "config/PlainCfg.h"
#include "product/GzipStream.h"
#include "product/OwnPackage.h"
#include "ryvpal/Errors.h"
#include "ryvpal/Exception.h"
#include "ryvpal/FailureCause.h"
#include "ryvpal/ShownText.h"
#include "ryvpal/fs/HeldDir.h"
#include "ryvpal/fs/MemoryFile.h"
#include "ryvpal/fs/StreamFile.h"

namespace ryv {

namespace {

std::string withoutTrailingSlashes(const std::string& path) {
  return fs::Path(path).strip().str();
}

// Opens the console step of unpacking.
void printUnpackStep() {
  std::cout << installerText("Unpacking installation data... ") << std::flush;
}

// The plain line for a failure of the system: the path and the reason where
// the error has them.
std::string unpackFailure(const Exception& e) {
  const FailureCause cause = causeOf(e);
  if (!cause.path.empty()) {
    return installerFormat("Unpacking the installation data failed on '%s': %s.",
                           shownName(cause.path).c_str(), cause.reason.c_str());
  }
  if (!cause.reason.empty())
    return installerFormat("Unpacking the installation data failed: %s.", cause.reason.c_str());
  return installerText("Unpacking the installation data failed.");
}

// The most of tar's messages shown: enough for every member of a real
// archive to fail, little enough for the memory they are kept in.
constexpr std::size_t kShownTarMessages = 1 << 20;

}  // namespace

bool RootInstaller::unpackPayload() {
  bool stepOpen = false;
  try {
    return unpackPayloadSteps(stepOpen);
  } catch (const Exception& e) {
    // A full disk, a read-only file system, an over-long path: the step
    // ends as failed, a plain line says where and why, the report follows.
    if (!stepOpen) printUnpackStep();
    printFailed();
    printError(unpackFailure(e));
    printError(fullReport(e));
    return false;
  }
}

bool RootInstaller::unpackPayloadSteps(bool& stepOpen) {
  const bool ownTempDir = !options.unpack && !options.tempdir;
  // Where the data goes is checked before anything else touches it.
  MaybeRefusal placeRefusal;
  if (options.unpack) {
    tempDir = withoutTrailingSlashes(*options.unpack);
    placeRefusal = targetPlaceRefusal();
  } else if (options.tempdir) {
    tempDir = withoutTrailingSlashes(*options.tempdir);
    placeRefusal = targetPlaceRefusal();
    if (!placeRefusal) placeRefusal = tempDirRefusal();
  }
  if (placeRefusal) {
    printUnpackStep();
    printFailed();
    printError(aux::wordWrap(placeRefusal->text));
    return false;
  }
  // Checked before anything is created: a run that cannot end well leaves
  // nothing behind.
  std::vector<Refusal> refusals;
  fs::HeldDir base;
  std::string baseName;
  if (ownTempDir) {
    for (const char* candidate : kTempBases) {
      MaybeRefusal refusal = roomRefusal(candidate);
      if (!refusal) refusal = holdTempBase(candidate, base);
      if (!refusal) {
        baseName = candidate;
        break;
      }
      refusals.push_back(*refusal);
    }
  } else if (const MaybeRefusal refusal = roomRefusal(tempDir)) {
    refusals.push_back(*refusal);
  }
  if (baseName.empty() && !refusals.empty()) {
    printUnpackStep();
    printFailed();
    for (const Refusal& refusal : refusals)
      printError(refusal.text);
    return false;
  }
  if (ownTempDir) {
    if (baseName != kTempBases[0]) {
      std::cout << aux::wordWrap(installerFormat(
                       "'%1$s' cannot take the installation data; it is unpacked below '%2$s'.",
                       kTempBases[0], shownName(baseName).c_str()))
                << '\n';
    }
    tempHeld_ = base.makeTemp("ryv_install.");
    tempDir = tempHeld_.path().str();
    tempDirReady = true;
    tempDirCreated = true;
  }
  if (options.verbose) {
    printDetail(installerFormat("extracting temporary installation data into '%s'",
                                shownName(tempDir).c_str()),
                true);
  }
  printUnpackStep();
  stepOpen = true;
  const TarDetail detail = options.verbose ? TarDetail::Shown : TarDetail::Hidden;
  if (!ownTempDir && !holdTargetDir()) return false;
  const bool quietTimestamps = !options.compatibility && tarHasTimestampWarning();
  if (!findTar(detail, TarStep::Open)) return false;
  if (!findChecksum(checker, options.verbose)) {
    printFailed();
    printChecksumStep();
    printChecksumMissing();
    return false;
  }
  // -x unpacks into a hidden directory inside the target, whose entries
  // move into place once the digest matched; an installation into its own
  // temporary directory.
  if (options.unpack) {
    const fs::HeldDir hidden = tempHeld_.makeTemp(".ryv-unpack.");
    if (!unpackChecked(hidden, quietTimestamps)) return false;
    for (const std::string& entry : hidden.entries())
      hidden.moveEntry(entry, tempHeld_);
    hidden.removeEmpty();
  } else if (!unpackChecked(tempHeld_, quietTimestamps)) {
    return false;
  }
  const std::vector<std::string> top = tempHeld_.entries();
  if (top.size() != 1) {
    printFailed();
    printError(
        installerFormat("More than one directory entries in %s.", shownName(tempDir).c_str()));
    return false;
  }
  dataDir = tempDir + "/" + top.front();
  aux::PlainCfg plain = product.plainFile();
  // The site's settings, attached after signing, go to the routine beside
  // the package's identity, readable by the run's own account alone.
  if (const std::optional<std::string> attached = attachedConfig()) {
    const std::string name = top.front() + "/install/" + kAttachedConfigFile;
    fs::StreamFile file(tempHeld_.createFile(name, 0600).release());
    try {
      file.writeAll(attached->data(), attached->size());
      file.close();
    } catch (const OsError& e) {
      RYV_RAISE(FsError(tempHeld_.path() / name, e.errorCode()).setCause(e), "write");
    }
    plain.set(kAttachedConfigKey, kAttachedConfigFile);
  }
  const std::string plainName = top.front() + "/install/ryv.info";
  fs::StreamFile plainFile(tempHeld_.createFile(plainName, 0644).release());
  plain.write(plainFile, tempHeld_.path() / plainName);
  printSucceeded();
  printChecksumStep();
  printSucceeded();
  return true;
}

bool RootInstaller::unpackChecked(const fs::HeldDir& unpackDir, bool quietTimestamps) {
  const std::string tar = child.args.front();
  // tar works in the directory held, whatever becomes of its name.
  child.cwd = unpackDir.path().str();
  child.cwdFd = unpackDir.fd();
  // The archive is inflated here and tar reads a plain stream: fed
  // compressed data, GNU tar would relay it to gzip in 512-byte writes.
  child.args.insert(child.args.end(), {"-x", "-f", "-"});
  if (quietTimestamps) child.args.push_back("--warning=no-timestamp");
  // What tar says waits for the digest's verdict: about a damaged archive
  // it says only what the damaged-file line says better.
  const fs::File tarMessages = fs::memoryFile("tar-messages");
  // sha256sum reads the archive while it is inflated and unpacked: nothing
  // unpacked is used before the digest matched.
  JoinedThread feeder{startChecksum(checker)};
  child.errFd = tarMessages.fd();
  child.create(aux::ChildComm::PIPE_IN | aux::ChildComm::KEEP_ERR);
  child.errFd = -1;
  std::string inflateFailure;
  // The archive is damaged beyond its digest: its compressed data, or a
  // stream longer or shorter than the header says.
  std::string damage;
  StepProgress progress(tarSize);
  try {
    writeInflatedPayload(progress);
  } catch (const ArchiveDamage& e) {
    damage = e.message();
  } catch (const Exception& e) {
    inflateFailure = fullReport(e);
  }
  progress.erase();
  // On a failure tar sees its input end early.
  child.closeIn();
  const bool tarSucceeded = child.wait();
  feeder.join();
  const ChecksumVerdict verdict = checksumVerdict(checker);
  const bool failed = !inflateFailure.empty() || !damage.empty() || !tarSucceeded || !verdict.holds;
  if (failed && (verdict.stopped || stepStopped(child.result().killed()))) {
    // A program was stopped, and the archive's writer lost its reader:
    // neither is a fault of its own.
    printFailed();
    printError(installerText("The unpacking was interrupted."));
    return false;
  }
  if (!verdict.holds) {
    // A damaged archive fails tar too: the check says what is wrong.
    printFailed();
    printChecksumStep();
    printChecksumVerdict(verdict);
    return false;
  }
  if (!damage.empty()) {
    printFailed();
    printError(damagedFileMessage(ownFileName(argv[0]), damage));
    return false;
  }
  // The archive is the one packed: what tar said is about this system.
  std::cerr << fs::readFromStart(tarMessages, kShownTarMessages) << std::flush;
  if (!inflateFailure.empty() || !tarSucceeded) {
    printFailed();
    if (!inflateFailure.empty()) {
      printError(
          installerFormat("Error writing contained tar data to '%s':", shownName(tar).c_str()) +
          "\n" + inflateFailure);
    }
    if (!tarSucceeded) {
      printError(installerFormat("Error unpacking the contained tarball. '%s' exited with '%d'.",
                                 shownName(tar).c_str(), child.result().code()));
    }
    return false;
  }
  return true;
}

}  // namespace ryv
