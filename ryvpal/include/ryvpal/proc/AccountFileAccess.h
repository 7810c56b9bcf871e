#pragma once

#include <sys/types.h>

#include <vector>

#include "ryvpal/NoCopy.h"

namespace ryv::proc {

// While it lives, the calling thread reaches files with the file-system
// identity of an account: its uid, its primary group and its supplementary
// groups. A process running as root for an account so opens nothing the
// account could not open itself. Other threads keep the process's identity;
// a thread started meanwhile would take the account's, so start none.
class AccountFileAccess : private NoCopy {
 public:
  // Raises when the account is unknown or the identity cannot be taken.
  explicit AccountFileAccess(uid_t account);
  // Back to the identity the thread had.
  ~AccountFileAccess();

 private:
  uid_t savedUid_;
  gid_t savedGid_;
  std::vector<gid_t> savedGroups_;
};

}  // namespace ryv::proc
