#pragma once

#include <dirent.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>

namespace ryv::test {

// The catalogue directories of language set-ups, /tmp/ryvi18n.*. Every test
// that runs an installer without RYV_I18N_DIR holds the CTest resource lock
// "tmp_ryvi18n", so that a test can compare the set before and after a run.
inline std::set<std::string> catalogueDirs() {
  std::set<std::string> names;
  DIR* tmp = ::opendir("/tmp");
  if (tmp == nullptr) return names;
  while (const dirent* entry = ::readdir(tmp)) {
    const std::string name = entry->d_name;
    if (name.rfind("ryvi18n.", 0) == 0) names.insert(name);
  }
  ::closedir(tmp);
  return names;
}

// The catalogue directories that are in `after` but not in `before`, one a
// line; empty when a run left none.
inline std::string newCatalogueDirs(const std::set<std::string>& before,
                                    const std::set<std::string>& after) {
  std::string added;
  for (const std::string& name : after) {
    if (before.count(name) == 0) added += name + "\n";
  }
  return added;
}

}  // namespace ryv::test
