// Path operations that consult the file system.
#include <limits.h>
#include <stdlib.h>

#include "ryvpal/Errors.h"
#include "ryvpal/fs/Ops.h"
#include "ryvpal/fs/Path.h"

namespace ryv::fs {

// A relative path is prefixed with the working directory's components and joined again as one
// path. An empty path stays empty.
Path& Path::makeAbsolute() {
  if (text_.empty()) return *this;
  std::vector<std::string> components;
  if (!isAbsolute()) components = cwd().strip().split();
  for (auto& component : split())
    components.push_back(std::move(component));
  *this = join(components, true);
  return *this;
}

Path& Path::assignCanonical(const Path& path) {
  char buffer[PATH_MAX];
  // realpath resolves links, "." and ".." and fails when any part of the path is missing.
  if (!::realpath(path.c_str(), buffer)) RYV_RAISE(FsError(path), "assignCanonical");
  text_ = buffer;
  return *this;
}

}  // namespace ryv::fs
