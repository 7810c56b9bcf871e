#include "app/TempDirSafety.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "ryvpal/Errors.h"
#include "ryvpal/fs/Info.h"

namespace ryv {

namespace {

// `path`'s components with "." dropped and ".." taking the one before away.
std::vector<std::string> normalComponents(const fs::Path& path) {
  std::vector<std::string> components;
  for (const std::string& component : path.split()) {
    if (component == ".") continue;
    if (component == "..") {
      if (!components.empty()) components.pop_back();
      continue;
    }
    components.push_back(component);
  }
  return components;
}

bool writableByOthers(const fs::Info& info) {
  return (info.mode() & (S_IWGRP | S_IWOTH)) != 0;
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
  for (std::size_t i = 0; i < shorter; ++i) {
    if (first[i] != second[i]) return false;
  }
  return true;
}

std::string unsafeDirectoryOnTheWay(const fs::Path& target, uid_t account) {
  const std::vector<std::string> components = normalComponents(target);
  for (std::size_t length = 0; length <= components.size(); ++length) {
    const fs::Path directory =
        fs::Path::join({components.begin(), components.begin() + length}, true);
    const bool isTarget = length == components.size();
    try {
      const fs::Info info(directory, true);
      if (isTarget) {
        if (info.owner() != account || writableByOthers(info)) return directory.str();
      } else {
        const bool sticky = (info.mode() & S_ISVTX) != 0;
        if ((info.owner() != account && info.owner() != 0) || (writableByOthers(info) && !sticky))
          return directory.str();
      }
    } catch (const FsError&) {
      return "";  // nothing exists below; unpacking reports what is in the way
    }
  }
  return "";
}

}  // namespace ryv
