#pragma once

#include <string>

#include "ryvpal/fs/Path.h"

// Path comparisons for checking a temporary directory chosen by the user
// against the installation directory.
namespace ryv {

// The absolute form of `path` with "." and ".." resolved and the longest
// existing leading part replaced by its real path, so that two names of one
// place compare equal.
fs::Path resolvedPath(const fs::Path& path);

// Whether one of the two absolute, resolved paths is the other or lies inside it.
bool nested(const fs::Path& a, const fs::Path& b);

}  // namespace ryv
