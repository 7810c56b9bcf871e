// What must hold before a backup is restored: the product root it names and
// the directories above it, and room for its contents.
#include <algorithm>
#include <cstdint>

#include "InstallerText.h"
#include "app/restore/BackupListing.h"
#include "app/restore/RestoreSupport.h"
#include "app/trust/TrustRefusal.h"
#include "ryvpal/Errors.h"
#include "ryvpal/ShownText.h"
#include "ryvpal/fs/FileSystem.h"
#include "ryvpal/fs/Info.h"
#include "ryvpal/fs/Path.h"
#include "ryvpal/fs/Trust.h"

namespace ryv {

namespace {

bool isSymlink(const std::string& path) {
  try {
    return fs::Info(path, false).isSymlink();
  } catch (const NoSuchFileError&) {
    return false;
  }
}

}  // namespace

MaybeRefusal RootInstaller::backupRootRefusal(const BackupListing& listing,
                                              const std::string& root) const {
  bool dots = false;
  for (const std::string& component : listing.sentinel)
    dots = dots || component == "." || component == "..";
  // The sentinel lies in a directory directly below the root: a root of
  // fewer than two components would be "/" or a system directory.
  if (dots || listing.sentinel.size() < 4) {
    return Refusal{installerFormat(
        "Refusing to restore: the backup archive places %1$s in '%2$s', which cannot be its own "
        "directory. Nothing was changed.",
        shownValue(product.fullName()).c_str(),
        dots ? restore::absolutePath(listing.sentinel, listing.sentinel.size()).c_str()
             : shownName(root).c_str())};
  }
  // tar goes through every directory above the root: not even a sticky one
  // may be shared with another account.
  const fs::UntrustedPlace unsafe =
      fs::untrustedPlace(fs::Path(root).parent(), fs::TrustRule{0, 0, false});
  if (unsafe) {
    return trustRefusal(root, unsafe, [&](const char* place) {
      return installerFormat(
          "Refusing to restore: the directory '%1$s' above the root directory '%2$s' of %3$s is a "
          "symbolic link, no directory, or can be changed by another account than root. Nothing "
          "was changed.",
          place, shownName(root).c_str(), shownValue(product.fullName()).c_str());
    });
  }
  if (isSymlink(root)) {
    return Refusal{installerFormat(
        "Refusing to restore: the root directory '%1$s' of %2$s is a symbolic link. Nothing was "
        "changed.",
        shownName(root).c_str(), shownValue(product.fullName()).c_str())};
  }
  return std::nullopt;
}

MaybeRefusal RootInstaller::restoreRoomRefusal(const BackupListing& listing,
                                               const std::string& root) const {
  const fs::FileSystemInfo fileSystem = fs::fileSystemFor(root);
  const std::uint64_t block = std::max<std::uint64_t>(fileSystem.blockSize, 512);
  // Contents in whole blocks, a block for each directory and symbolic
  // link; hard links take no room of their own.
  std::uint64_t needed = block;
  for (const BackupMember& member : listing.members) {
    if (member.type == '-') {
      needed += (member.size + block - 1) / block * block;
    } else if (member.type == 'd' || member.type == 'l') {
      needed += block;
    }
  }
  if (needed <= fileSystem.availableBytes) return std::nullopt;
  return Refusal{installerFormat(
      "Not enough free space in '%1$s' to restore the backup: %2$s are needed, %3$s are "
      "available. Nothing was changed.",
      shownName(fileSystem.directory.str()).c_str(), sizeText(needed).c_str(),
      sizeText(fileSystem.availableBytes).c_str())};
}

}  // namespace ryv
