#pragma once

#include <string>

#include "ChildComm.h"

namespace ryv {

// The one way the installer prepares a helper program (tar, sha256sum, rm,
// gpgv, the installation routine, this program again): `child` is cut back
// to `program` with every stream inherited, working directory `cwd` (empty:
// this process's) and the environment this process keeps, which for a
// process running as root is the root environment. A `program` with a "/"
// is taken as it is; a name is searched on the search path, which for a
// process running as root holds only root's own directories. False, and no
// program, when a name is not found.
bool prepareProgram(aux::ChildComm& child, const std::string& program, const std::string& cwd);

}  // namespace ryv
