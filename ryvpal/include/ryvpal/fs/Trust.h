#pragma once

#include <sys/types.h>

#include <string>

#include "ryvpal/fs/File.h"
#include "ryvpal/fs/HeldDir.h"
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
  // others may write to can lie on the way. The entry directly below it
  // must then exist and be trusted alone, or be made by the walk: another
  // account can neither rename nor remove it there.
  bool stickyParents = true;
  // Whether the target may be such a sticky directory itself: the caller
  // only makes a new entry of its own in it.
  bool sharedTarget = false;
  // Whether owners and modes are not looked at: for a process that acts
  // only for itself, which has no rights that another account could borrow.
  bool anyOwner = false;

  // Places of `account` alone, below sticky directories too.
  static TrustRule of(uid_t account) { return {account, account, true, false, false}; }
  // The same, with a target that may also be root's.
  static TrustRule ofAccountOrRoot(uid_t account) { return {account, 0, true, false, false}; }
  // Any place the process can reach, held all the same.
  static TrustRule anyPlace() { return {0, 0, true, false, true}; }
};

// The first place on a walk through which another account could change
// what lies at the target; none (`path` empty) when the whole way is trusted.
struct UntrustedPlace {
  Path path;
  // The system's text for the error that kept the walk from looking at
  // `path`; empty when its owner, mode or type refused it, or when it is
  // `missing`.
  std::string reason;
  // `path` does not exist, directly below a sticky directory that others
  // write to: any account could make it there.
  bool missing = false;

  explicit operator bool() const { return !path.empty(); }
};

// Whether `info` belongs to `owner` and only its owner may change it.
bool onlyOwnerChanges(const Info& info, uid_t owner);

// What a trust walk holds of the place it checked.
struct TrustedPlace {
  // Set when the walk refused the place: nothing is held then.
  UntrustedPlace refused;
  // The target's directory (O_PATH descriptors), when the target is one
  // and exists or was made; closed otherwise.
  HeldDir dir;
  // The target when it exists and is no directory (an O_PATH descriptor,
  // checked by fstat before anything opens it); closed otherwise.
  File file;
  // The walk made the target.
  bool made = false;
  // The topmost directory the walk made, with the directory above it;
  // closed when it made none.
  HeldDir topMade;

  bool exists() const { return dir.isOpen() || file.isOpen(); }
};

// What a walk does with entries that do not exist.
enum class MissingEntries {
  // The walk ends trusted at the first one, unless it lies directly below a
  // sticky directory that others write to.
  Allow,
  // The walk makes each missing directory with mkdir (mode `mode`), which
  // fails on a name made meanwhile: such a name is then walked as found.
  Make,
};

// Walks from "/" to the absolute path `target`, one descriptor at a time
// (openat without following links), and holds what it found. Every
// directory above the target must belong to root or `rule.account` and be
// writable by nobody else, unless it is sticky and the rule allows that;
// an existing target must belong to `rule.account` or `rule.targetOwner`
// and be writable by nobody else (a sticky one only with
// `rule.sharedTarget`). A symbolic link on the way must belong to root or
// `rule.account`; what it leads to is walked by the same rule. An error
// other than a missing entry refuses the place it met; one while making a
// directory raises FsError.
TrustedPlace holdTrusted(const Path& target, const TrustRule& rule,
                         MissingEntries missing = MissingEntries::Allow, mode_t mode = 0700);

// The walk's verdict alone, for places whose whole way must be trusted: a
// place root's alone from "/" stays so until root changes it.
UntrustedPlace untrustedPlace(const Path& target, const TrustRule& rule);

}  // namespace ryv::fs
