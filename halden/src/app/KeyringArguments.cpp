/*
 * Collects --keyring values from raw arguments before parsing, as absolute paths.
 */
#include "app/KeyringArguments.h"

#include <cstring>

#include "ryvpal/fs/Path.h"

namespace ryv {

std::vector<std::string> keyringArguments(int argc, char** argv) {
  std::vector<std::string> keyrings;
  // The bound i + 1 < argc ensures each "--keyring" has a value.
  for (int i = 1; i + 1 < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--keyring") != 0) continue;
    keyrings.push_back(fs::Path(argv[++i]).makeAbsolute().str());
  }
  return keyrings;
}

}  // namespace ryv
