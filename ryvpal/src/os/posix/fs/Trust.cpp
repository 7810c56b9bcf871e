#include "ryvpal/fs/Trust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "ryvpal/Errors.h"
#include "ryvpal/fs/Info.h"

namespace ryv::fs {

std::string firstUntrustedDirectory(const Path& target, uid_t account, TrustedOwner targetOwner) {
  const std::vector<std::string> components = target.split();
  for (std::size_t length = 0; length <= components.size(); ++length) {
    const Path directory = Path::join({components.begin(), components.begin() + length}, true);
    const bool isTarget = length == components.size();
    try {
      // A link can be pointed elsewhere by its owner.
      const Info entry(directory, false);
      if (entry.isSymlink() && entry.owner() != account && entry.owner() != 0)
        return directory.str();
      const Info info = entry.isSymlink() ? Info(directory, true) : entry;
      const bool rootTrusted = !isTarget || targetOwner == TrustedOwner::AccountOrRoot;
      const bool ownerTrusted = info.owner() == account || (info.owner() == 0 && rootTrusted);
      const bool othersWrite = (info.mode() & (S_IWGRP | S_IWOTH)) != 0;
      const bool sticky = (info.mode() & S_ISVTX) != 0;
      if (!ownerTrusted || (othersWrite && (isTarget || !sticky))) return directory.str();
    } catch (const FsError&) {
      return "";  // nothing exists below
    }
  }
  return "";
}

std::string firstUntrustedDirectory(const Path& target, TrustedOwner targetOwner) {
  return firstUntrustedDirectory(target, ::geteuid(), targetOwner);
}

}  // namespace ryv::fs
