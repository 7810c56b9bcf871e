#pragma once

#include <dirent.h>

#include <set>
#include <string>

namespace ryv::test {

// The entries of `dir` whose names start with `prefix`.
inline std::set<std::string> entriesIn(const std::string& dir, const std::string& prefix) {
  std::set<std::string> names;
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr) return names;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (name.rfind(prefix, 0) == 0) names.insert(name);
  }
  ::closedir(stream);
  return names;
}

// The entries of /tmp whose names start with `prefix`, such as the catalogue
// directories of language set-ups ("ryvi18n.") or the temporary directories
// of installations ("ryv_install."). Each test process has a /tmp of its
// own where the machine lets it (OwnTmpMain.cpp), and every test that makes
// such entries holds the CTest resource lock "tmp_ryvi18n": a test can
// compare the set before and after a run.
inline std::set<std::string> tmpEntries(const std::string& prefix) {
  return entriesIn("/tmp", prefix);
}

// The names in `after` but not in `before`, one a line; empty when a run
// left none.
inline std::string newEntries(const std::set<std::string>& before,
                              const std::set<std::string>& after) {
  std::string added;
  for (const std::string& name : after) {
    if (before.count(name) == 0) added += name + "\n";
  }
  return added;
}

}  // namespace ryv::test
