#pragma once

#include <sys/types.h>

#include <string>

#include "ryvpal/fs/Path.h"

// Checks that a temporary directory chosen by the user is safe to unpack an
// installation routine into, which root will run: nobody but the running
// account may be able to replace what is unpacked.
namespace ryv {

// The absolute form of `path` with "." and ".." resolved and the longest
// existing leading part replaced by its real path, so that two names of one
// place compare equal.
fs::Path resolvedPath(const fs::Path& path);

// Whether one of the two absolute, resolved paths is the other or lies inside it.
bool nested(const fs::Path& a, const fs::Path& b);

// The first directory on the way to `target` (an absolute path) through
// which another account than `account` could swap what is unpacked: an
// existing `target` must belong to `account` and be writable by nobody else;
// an existing parent must belong to `account` or root and be writable by
// nobody else unless it is sticky (like /tmp). Empty when there is none.
std::string unsafeDirectoryOnTheWay(const fs::Path& target, uid_t account);

}  // namespace ryv
