// Where the unpacked data goes and what must hold of it before anything is
// written: room, a file system that lets the routine run, and directories
// that no other account can change. The directory is held by descriptor
// from the moment it is checked or made.
#include <cstdint>
#include <iostream>
#include <string>

#include "InstallerText.h"
#include "TextWrap.h"
#include "app/RootInstaller.h"
#include "app/trust/TrustRefusal.h"
#include "app/unpack/TempBases.h"
#include "app/unpack/TempDirSafety.h"
#include "product/Saturating.h"
#include "ryvpal/Errors.h"
#include "ryvpal/ShownText.h"
#include "ryvpal/UserInfo.h"
#include "ryvpal/fs/FileSystem.h"
#include "ryvpal/fs/Info.h"
#include "ryvpal/fs/Ops.h"
#include "ryvpal/fs/Trust.h"

namespace ryv {

namespace {

uid_t effectiveUid() {
  return UserInfo::m_eff_info.uid;
}

std::string refusedUnpackDir(const std::string& dir, const std::string& place) {
  return installerFormat(
      "Refusing to unpack into '%1$s' as root: '%2$s' can be changed by another account than "
      "root. Unpacking needs no root rights: run the installer as the account that owns the "
      "directory.",
      shownName(dir).c_str(), place.c_str());
}

}  // namespace

MaybeRefusal RootInstaller::roomRefusal(const std::string& target) const {
  const fs::FileSystemInfo fileSystem = fs::fileSystemFor(target);
  const std::string where = fileSystem.directory.str();
  const std::string hint = options.unpack.has_value()
                               ? installerText("Choose another directory to unpack into.")
                               : installerText("Choose another directory with --tempdir.");
  // Recorded sizes near 2^64 must not wrap round to "room enough". The
  // stream is cut at its bound: whatever of it is no recorded content is
  // counted too, so the file system never receives more than is checked.
  const std::uint64_t streamBeyondContents =
      streamBound > unpackedSize.bytes ? streamBound - unpackedSize.bytes : 0;
  const std::uint64_t needed =
      saturatingAdd(saturatingAdd(unpackedSize.spaceOn(fileSystem.blockSize), streamBeyondContents),
                    saturatingMul(kOwnBlocks, fileSystem.blockSize));
  if (needed > fileSystem.availableBytes) {
    return Refusal{installerFormat("Not enough free space in '%s' to unpack the installation "
                                   "data: %s are needed, %s are available.",
                                   shownName(where).c_str(), sizeText(needed).c_str(),
                                   sizeText(fileSystem.availableBytes).c_str()) +
                   " " + hint};
  }
  // The routine is started from the unpacked data.
  if (!options.unpack.has_value() && fileSystem.noexec) {
    return Refusal{installerFormat("'%s' lies on a file system mounted \"noexec\": the "
                                   "installation routine could not be started from it.",
                                   shownName(where).c_str()) +
                   " " + hint};
  }
  return std::nullopt;
}

MaybeRefusal RootInstaller::holdTempBase(const char* base, fs::HeldDir& held) {
  // /tmp and /var/tmp are shared: the run makes a directory of its own in
  // them. The installer's own base is made for root alone when missing.
  const bool own = base == std::string(kOwnTempBase);
  fs::TrustRule rule = fs::TrustRule::ofAccountOrRoot(effectiveUid());
  rule.sharedTarget = !own;
  fs::TrustedPlace place = fs::holdTrusted(
      base, rule, own ? fs::MissingEntries::Make : fs::MissingEntries::Allow, 0700);
  if (place.refused) {
    return trustRefusal(base, place.refused, [&](const char* where) {
      return installerFormat(
          "'%1$s' is not used for the installation data: '%2$s' belongs to another account or "
          "can be written by others.",
          base, where);
    });
  }
  if (!place.dir.isOpen()) {
    return Refusal{
        installerFormat("'%s' is not used for the installation data: it is no directory.", base)};
  }
  held = std::move(place.dir);
  return std::nullopt;
}

MaybeRefusal RootInstaller::tempDirRefusal() const {
  // A link of root's leads to a trusted place, but a temporary directory
  // given as one is taken for a mistake.
  try {
    if (fs::Info(tempDir, false).isSymlink()) {
      return Refusal{installerFormat(
          "The temporary directory '%s' is a symbolic link. Refusing to unpack data through it.",
          shownName(tempDir).c_str())};
    }
  } catch (const FsError&) {
  }
  if (options.dir && nested(resolvedPath(tempDir), resolvedPath(*options.dir))) {
    return Refusal{installerFormat(
        "The temporary directory '%s' and the installation directory '%s' must not be the same "
        "nor lie inside each other.",
        shownName(tempDir).c_str(), shownName(*options.dir).c_str())};
  }
  return std::nullopt;
}

Refusal RootInstaller::targetRefusal(const fs::UntrustedPlace& place) const {
  return trustRefusal(tempDir, place, [&](const char* where) {
    if (options.unpack) return refusedUnpackDir(tempDir, where);
    if (effectiveUid() == 0) {
      return installerFormat(
          "Refusing to unpack into '%1$s': '%2$s' belongs to another account or can be written "
          "by others. Give --tempdir a directory that only root can change, or a new one below "
          "such a directory or directly below /tmp: the installer makes it.",
          shownName(tempDir).c_str(), where);
    }
    return installerFormat(
        "Refusing to unpack into '%s': '%s' belongs to another account or can be written by "
        "others. Choose a directory of your own with --tempdir.",
        shownName(tempDir).c_str(), where);
  });
}

fs::TrustRule RootInstaller::targetRule() const {
  // An account unpacking for itself grants nobody anything: it unpacks
  // wherever it may write. Everything root unpacks into, and a temporary
  // directory the routine runs from, is trusted.
  return options.unpack && effectiveUid() != 0 ? fs::TrustRule::anyPlace()
                                                : fs::TrustRule::of(effectiveUid());
}

MaybeRefusal RootInstaller::targetPlaceRefusal() const {
  // What is missing is made by holdTargetDir, which walks again.
  const fs::UntrustedPlace place = fs::untrustedPlace(tempDir, targetRule());
  if (!place || place.missing) return std::nullopt;
  return targetRefusal(place);
}

bool RootInstaller::holdTargetDir() {
  // A failure to make a missing directory ends the step in unpackPayload.
  fs::TrustedPlace place = fs::holdTrusted(tempDir, targetRule(), fs::MissingEntries::Make,
                                           options.unpack ? 0755 : 0700);
  if (place.refused) {
    printFailed();
    printError(aux::wordWrap(targetRefusal(place.refused).text));
    return false;
  }
  if (place.file.isOpen()) {
    printFailed();
    std::cout << fs::cwd() << std::endl;
    printError(installerFormat("The given path '%s' is already existing but not a directory",
                               shownName(tempDir).c_str()));
    return false;
  }
  if (place.made && options.verbose)
    printDetail(installerFormat("creating directory '%s'", shownName(tempDir).c_str()), true);
  if (!place.made && !place.dir.entries().empty()) {
    printFailed();
    printWarning(
        installerFormat("The given path '%s' already contains data. Refusing to unpack data "
                        "into non-empty "
                        "directory.",
                        shownName(tempDir).c_str()));
    return false;
  }
  tempHeld_ = std::move(place.dir);
  tempDirCreated = place.made;
  // A refused -x takes back every directory it made.
  if (options.unpack) madeAbove_ = std::move(place.topMade);
  tempDirReady = true;
  return true;
}

}  // namespace ryv
