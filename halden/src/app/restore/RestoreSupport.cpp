/*
 * Helpers for running tar during a restore: the child's environment is forced to a single LC_ALL=C
 * entry, and absolute paths are rebuilt from the leading components of a listed member's name.
 */
#include "app/restore/RestoreSupport.h"

#include <algorithm>

#include "ryvpal/fs/Path.h"

namespace ryv::restore {

void inCLocale(std::vector<std::string>& env) {
  env.erase(std::remove_if(env.begin(), env.end(),
                           [](const std::string& entry) { return entry.rfind("LC_ALL=", 0) == 0; }),
            env.end());
  env.push_back("LC_ALL=C");
}

std::string absolutePath(const std::vector<std::string>& components, std::size_t count) {
  return fs::Path::join({components.begin(), components.begin() + count}, true).str();
}

}  // namespace ryv::restore
