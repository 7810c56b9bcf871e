#include "app/unpack/TempDirSafety.h"

#include <vector>

#include "ryvpal/Errors.h"

namespace ryv {

fs::Path resolvedPath(const fs::Path& path) {
  fs::Path absolute(path);
  absolute.makeAbsolute();
  const std::vector<std::string> components = absolute.split();
  // The longest existing leading part is resolved by the system, links and
  // ".." alike ("/" always exists); the rest does not exist, so its text is
  // all there is to normalise.
  for (std::size_t existing = components.size();; --existing) {
    fs::Path resolved;
    try {
      resolved.assignCanonical(
          fs::Path::join({components.begin(), components.begin() + existing}, true));
    } catch (const FsError&) {
      continue;
    }
    std::vector<std::string> whole = resolved.split();
    for (auto rest = components.begin() + existing; rest != components.end(); ++rest) {
      if (*rest == "..") {
        if (!whole.empty()) whole.pop_back();
      } else if (*rest != ".") {
        whole.push_back(*rest);
      }
    }
    return fs::Path::join(whole, true);
  }
}

bool nested(const fs::Path& a, const fs::Path& b) {
  const fs::Path common = fs::Path::commonPrefix(a, b);
  return common == a || common == b;
}

}  // namespace ryv
