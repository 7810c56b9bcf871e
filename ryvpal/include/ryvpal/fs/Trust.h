#pragma once

#include <sys/types.h>

#include <string>

#include "ryvpal/fs/Info.h"
#include "ryvpal/fs/Path.h"

namespace ryv::fs {

// Whose places a trust walk accepts.
struct TrustRule {
  // The account whose places are trusted besides root's.
  uid_t account;
  // The one other owner the target itself may have (root, for a root-owned
  // file that `account` reads; the account a product is installed for).
  uid_t targetOwner;
  // Whether a sticky directory (/tmp, /var/tmp) of root or `account` that
  // others may write to can lie above the target.
  bool stickyParents = true;

  // Places of `account` alone, below sticky directories too.
  static TrustRule of(uid_t account) { return {account, account, true}; }
  // The same, with a target that may also be root's.
  static TrustRule ofAccountOrRoot(uid_t account) { return {account, 0, true}; }
};

// The first place on a walk through which another account could change
// what lies at the target; none (`path` empty) when the whole way is trusted.
struct UntrustedPlace {
  Path path;
  // The system's text for the error that kept the walk from looking at
  // `path`; empty when its owner, mode or type refused it.
  std::string reason;

  explicit operator bool() const { return !path.empty(); }
};

// Whether `info` belongs to `owner` and only its owner may change it.
bool onlyOwnerChanges(const Info& info, uid_t owner);

// Walks from "/" to the absolute path `target`. Every directory above the
// target must belong to root or `rule.account` and be writable by nobody
// else, unless it is sticky and the rule allows that; an existing target
// must belong to `rule.account` or `rule.targetOwner`, be writable by
// nobody else, sticky or not. A symbolic link on the way must belong to root
// or `rule.account`; it is followed and what it leads to walked by the same
// rule. The walk ends trusted at the first entry that does not exist: what
// is made there is made by the caller. Any other error refuses the place it
// met.
UntrustedPlace untrustedPlace(const Path& target, const TrustRule& rule);

}  // namespace ryv::fs
