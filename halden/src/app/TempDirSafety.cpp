/*
 * Normalizes paths so that two names of one place compare equal, and tests whether one path lies
 * within another. resolvedPath makes the path absolute, drops ".", folds "..", then canonicalizes
 * the longest prefix that exists and appends the rest unchanged. nested compares the split
 * components of two such paths.
 */
#include "app/TempDirSafety.h"

#include <algorithm>
#include <vector>

#include "ryvpal/Errors.h"

namespace ryv {

namespace {

// `path`'s components with "." dropped and ".." taking the one before away.
std::vector<std::string> normalComponents(const fs::Path& path) {
  std::vector<std::string> components;
  for (const std::string& component : path.split()) {
    if (component == ".") continue;
    if (component == "..") {
      // A ".." at the root is dropped, so /../tmp becomes /tmp.
      if (!components.empty()) components.pop_back();
      continue;
    }
    components.push_back(component);
  }
  return components;
}

}  // namespace

fs::Path resolvedPath(const fs::Path& path) {
  fs::Path absolute(path);
  absolute.makeAbsolute();
  const std::vector<std::string> components = normalComponents(absolute);
  // Resolve the longest existing leading part; what follows does not exist.
  for (std::size_t existing = components.size(); existing > 0; --existing) {
    const fs::Path head = fs::Path::join({components.begin(), components.begin() + existing}, true);
    fs::Path resolved;
    try {
      resolved.assignCanonical(head);
    } catch (const FsError&) {
      continue;
    }
    std::vector<std::string> whole = resolved.split();
    whole.insert(whole.end(), components.begin() + existing, components.end());
    return fs::Path::join(whole, true);
  }
  return fs::Path::join(components, true);
}

bool nested(const fs::Path& a, const fs::Path& b) {
  const std::vector<std::string> first = a.split();
  const std::vector<std::string> second = b.split();
  const std::size_t shorter = std::min(first.size(), second.size());
  // Only the shared leading components are compared. /tmp/a and /tmp/a/b match, while /tmp/a and
  // /tmp/ab differ at the last component.
  for (std::size_t i = 0; i < shorter; ++i) {
    if (first[i] != second[i]) return false;
  }
  return true;
}

}  // namespace ryv
