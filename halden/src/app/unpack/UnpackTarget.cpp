// Where the unpacked data goes and what must hold of it before anything is
// written: room, a file system that lets the routine run, and directories
// that no other account can change.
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
#include "ryvpal/UserInfo.h"
#include "ryvpal/fs/Dir.h"
#include "ryvpal/fs/FileSystem.h"
#include "ryvpal/fs/Info.h"
#include "ryvpal/fs/Ops.h"
#include "ryvpal/fs/Trust.h"

namespace ryv {

namespace {

// Whether the directory root made or found at `dir` is root's alone, on a
// trusted way, and still the one its name leads to.
bool stillRootsAlone(const std::string& dir) {
  const fs::Dir opened(dir, false);
  const fs::Info held = opened.dirInfo();
  const fs::Info named(dir, false);
  return fs::onlyOwnerChanges(held, 0) && held.device() == named.device() &&
         held.inode() == named.inode() && !fs::untrustedPlace(dir, fs::TrustRule::of(0));
}

std::string refusedUnpackDir(const std::string& dir, const std::string& place) {
  return installerFormat(
      "Refusing to unpack into '%1$s' as root: '%2$s' can be changed by another account than "
      "root. Unpacking needs no root rights: run the installer as the account that owns the "
      "directory.",
      dir.c_str(), place.c_str());
}

}  // namespace

MaybeRefusal RootInstaller::roomRefusal(const std::string& target) const {
  const fs::FileSystemInfo fileSystem = fs::fileSystemFor(target);
  const std::string where = fileSystem.directory.str();
  const std::string hint = options.unpack.has_value()
                               ? installerText("Choose another directory to unpack into.")
                               : installerText("Choose another directory with --tempdir.");
  // Recorded sizes near 2^64 must not wrap round to "room enough".
  const std::uint64_t needed = saturatingAdd(unpackedSize.spaceOn(fileSystem.blockSize),
                                             saturatingMul(kOwnBlocks, fileSystem.blockSize));
  if (needed > fileSystem.availableBytes) {
    return Refusal{installerFormat("Not enough free space in '%s' to unpack the installation "
                                   "data: %s are needed, %s are available.",
                                   where.c_str(), sizeText(needed).c_str(),
                                   sizeText(fileSystem.availableBytes).c_str()) +
                   " " + hint};
  }
  // The routine is started from the unpacked data.
  if (!options.unpack.has_value() && fileSystem.noexec) {
    return Refusal{installerFormat("'%s' lies on a file system mounted \"noexec\": the "
                                   "installation routine could not be started from it.",
                                   where.c_str()) +
                   " " + hint};
  }
  return std::nullopt;
}

MaybeRefusal RootInstaller::ownTempBaseRefusal() {
  // Missing, it is made for root alone; existing, it must be root's alone.
  const fs::UntrustedPlace unsafe = fs::untrustedPlace(kOwnTempBase, fs::TrustRule::of(0));
  if (!unsafe) return std::nullopt;
  return trustRefusal(kOwnTempBase, unsafe, [](const char* place) {
    return installerFormat(
        "'%1$s' is not used for the installation data: '%2$s' belongs to another account or can "
        "be written by others.",
        kOwnTempBase, place);
  });
}

MaybeRefusal RootInstaller::unpackDirRefusal() const {
  const fs::UntrustedPlace unsafe = fs::untrustedPlace(tempDir, fs::TrustRule::of(0));
  if (!unsafe) return std::nullopt;
  return trustRefusal(tempDir, unsafe,
                      [&](const char* place) { return refusedUnpackDir(tempDir, place); });
}

MaybeRefusal RootInstaller::tempDirRefusal() const {
  const fs::UntrustedPlace unsafe =
      fs::untrustedPlace(tempDir, fs::TrustRule::of(UserInfo::m_eff_info.uid));
  if (unsafe) {
    return trustRefusal(tempDir, unsafe, [&](const char* place) {
      return installerFormat(
          "Refusing to unpack into '%s': '%s' belongs to another account or can be written by "
          "others. Choose a directory of your own with --tempdir.",
          tempDir.c_str(), place);
    });
  }
  try {
    if (fs::Info(tempDir, false).isSymlink()) {
      return Refusal{installerFormat(
          "The temporary directory '%s' is a symbolic link. Refusing to unpack data through it.",
          tempDir.c_str())};
    }
  } catch (const NoSuchFileError&) {
  }
  if (options.dir && nested(resolvedPath(tempDir), resolvedPath(*options.dir))) {
    return Refusal{installerFormat(
        "The temporary directory '%s' and the installation directory '%s' must not be the same "
        "nor lie inside each other.",
        tempDir.c_str(), options.dir->c_str())};
  }
  return std::nullopt;
}

bool RootInstaller::prepareTempDir() {
  try {
    const fs::Info info(tempDir, true);
    if (!info.isDirectory()) {
      printFailed();
      std::cout << fs::cwd() << std::endl;
      printError(installerFormat("The given path '%s' is already existing but not a directory",
                                 tempDir.c_str()));
      return false;
    }
    fs::Dir dir(tempDir);
    if (dir.nextEntry()) {
      printFailed();
      printWarning(
          installerFormat("The given path '%s' already contains data. Refusing to unpack data "
                          "into non-empty "
                          "directory.",
                          tempDir.c_str()));
      return false;
    }
    return unpackDirHolds();
  } catch (const NoSuchFileError&) {
  }
  if (options.verbose) {
    printDetail(installerFormat("creating directory '%s'", tempDir.c_str()), true);
  }
  // A failure (a read-only file system, say) ends the step in unpackPayload;
  // so does a directory made by another process meanwhile (EEXIST).
  fs::makedirs(tempDir);
  tempDirCreated = true;
  return unpackDirHolds();
}

bool RootInstaller::unpackDirHolds() {
  // Another account may have made a missing parent between the check and
  // makedirs, which then went through it.
  if (!options.unpack || UserInfo::m_eff_info.uid != 0 || stillRootsAlone(tempDir)) return true;
  printFailed();
  const MaybeRefusal refusal = unpackDirRefusal();
  printError(aux::wordWrap(refusal ? refusal->text : refusedUnpackDir(tempDir, tempDir)));
  return false;
}

}  // namespace ryv
