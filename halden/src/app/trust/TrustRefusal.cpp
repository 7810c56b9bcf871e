/*
 * Builds the refusal text for a target whose trust walk stopped at an untrusted place, using the
 * fixed text for a missing place, the caller's foreign text when no error is recorded, and
 * otherwise a line naming the error.
 */
#include "app/trust/TrustRefusal.h"

#include "InstallerText.h"
#include "ryvpal/ShownText.h"

namespace ryv {

Refusal trustRefusal(const std::string& target, const fs::UntrustedPlace& place,
                     const std::function<std::string(const char* place)>& foreign) {
  // A missing place is checked first; its reason is not consulted.
  if (place.missing) {
    return {installerFormat(
        "Refusing to use '%1$s': '%2$s' does not exist, and every account may make it in the "
        "directory above, which all can write to. Make it as root first, or choose a place that "
        "only root can change.",
        shownName(target).c_str(), shownName(place.path.str()).c_str())};
  }
  // An empty reason means the place exists but is owned or writable by others, so the caller words
  // it with the escaped place name.
  if (place.reason.empty()) return {foreign(shownName(place.path.str()).c_str())};
  return {installerFormat("Refusing to use '%1$s': '%2$s' cannot be checked: %3$s.",
                          shownName(target).c_str(), shownName(place.path.str()).c_str(),
                          place.reason.c_str())};
}

}  // namespace ryv
