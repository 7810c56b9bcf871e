/*
 * Scans argv once, before full parsing, for --keyring values and the reinvocation marker, stopping
 * at the first "--".
 */
#include "app/options/EarlyArguments.h"

#include <cstring>

#include "ryvpal/fs/Path.h"

namespace ryv {

namespace {

constexpr const char* kKeyring = "--keyring";

}  // namespace

EarlyArguments scanEarlyArguments(int argc, char** argv) {
  EarlyArguments early;
  const std::size_t keyringLength = std::strlen(kKeyring);
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (std::strcmp(word, kEndOfSwitches) == 0) {
      // The marker counts only directly after that "--"; the words after it are kept.
      early.reinvoked = i + 1 < argc && std::strcmp(argv[i + 1], kReinvocationMarker) == 0;
      if (early.reinvoked) early.afterMarker.assign(argv + i + 2, argv + argc);
      break;
    }
    if (std::strcmp(word, kKeyring) == 0) {
      // A final "--keyring" with no value after it is ignored.
      if (i + 1 < argc) early.keyrings.push_back(fs::Path(argv[++i]).makeAbsolute().str());
    } else if (std::strncmp(word, kKeyring, keyringLength) == 0 && word[keyringLength] == '=') {
      early.keyrings.push_back(fs::Path(word + keyringLength + 1).makeAbsolute().str());
    }
  }
  return early;
}

}  // namespace ryv
