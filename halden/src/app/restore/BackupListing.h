#pragma once

#include <string>
#include <vector>

#include "app/RootInstaller.h"
#include "app/restore/BackupMember.h"

namespace ryv {

// What the listing of a backup archive says about it.
struct RootInstaller::BackupListing {
  // The sentinel's member name split into components: the one below the
  // product root asked for, else the first; empty when absent.
  std::vector<std::string> sentinel;
  // Member names of the files directly below etc/, as the archive lists them.
  std::vector<std::string> sharedMembers;
  // Every member, in the archive's order.
  std::vector<BackupMember> members;
};

}  // namespace ryv
