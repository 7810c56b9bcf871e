#pragma once

#include <sys/types.h>

#include <string>

#include "ryvpal/fs/Path.h"

namespace ryv::fs {

// Who may own the last directory of a trusted path.
enum class TrustedOwner { Account, AccountOrRoot };

// The first existing directory from "/" down to the absolute path `target`
// through which another account than `account` could change what lies at
// `target`; empty when there is none. A parent must belong to `account` or
// root and be writable by nobody else, unless it is sticky (like /tmp); an
// existing `target` must belong to an owner `targetOwner` allows and be
// writable by nobody else, sticky or not. A link must belong to `account` or root and is followed;
// the directories it leads to are checked by passing the resolved path too.
// The walk ends at the first entry that does not exist.
std::string firstUntrustedDirectory(const Path& target, uid_t account,
                                    TrustedOwner targetOwner = TrustedOwner::Account);
// The same for this process's effective account.
std::string firstUntrustedDirectory(const Path& target, TrustedOwner targetOwner);

}  // namespace ryv::fs
