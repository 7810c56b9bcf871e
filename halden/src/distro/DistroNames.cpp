// The names under which distributions, init systems and privilege tools are
// shown. Only the names for "none of these" are translated.
#include "distro/Distro.h"

#include <iterator>

#include "MarlowText.h"
#include "ryvpal/Text.h"

namespace ryv {

namespace {

// Names are looked up by the enumerator's value, so each array's order must follow its enum's
// declaration order.
constexpr const char* kDistroNames[] = {
    "Ubuntu",     "Debian", "CentOS",   "Red Hat",
    "Arch Linux", "Gentoo", "openSUSE", "SUSE Linux Enterprise Server",
};
constexpr const char* kInitNames[] = {"systemd", "upstart", "UNIX System V", "OpenRC"};
constexpr const char* kToolNames[] = {"su", "sudo"};
// Each array holds exactly one name for every enumerator before the Unknown one, so adding an
// enumerator without a name fails to compile.
static_assert(std::size(kDistroNames) == static_cast<std::size_t>(DistroId::Unknown),
              "a name per distribution");
static_assert(std::size(kInitNames) == static_cast<std::size_t>(InitSystem::UnknownInit),
              "a name per init system");
static_assert(std::size(kToolNames) == static_cast<std::size_t>(EscalationTool::UnknownTool),
              "a name per privilege tool");

// Converts the value to an index. Any index at or past Count, such as the Unknown enumerator or
// anything after it, gives null, and each caller turns that into its own fallback text.
template <class Enumeration, std::size_t Count>
const char* nameIn(const char* const (&names)[Count], Enumeration value) {
  const auto index = static_cast<std::uint32_t>(value);
  return index < Count ? names[index] : nullptr;
}

}  // namespace

std::string displayName(DistroId id, Language language) {
  const char* name = nameIn(kDistroNames, id);
  if (name) return name;
  // When Translated is asked for, only this fallback goes through marlowText; real distribution
  // names are never translated.
  return language == Language::Translated ? marlowText("Unknown") : "Unknown";
}

std::string displayName(InitSystem init) {
  const char* name = nameIn(kInitNames, init);
  // The init-system fallback takes no language and is always returned untranslated.
  return name ? name : "Unknown Init System";
}

std::string displayName(EscalationTool tool, Language language) {
  const char* name = nameIn(kToolNames, tool);
  if (name) return name;
  return language == Language::Translated ? marlowText("unknown escalation tool")
                                          : "unknown escalation tool";
}

// Printing goes through displayName, so a value out of range prints fallback text instead of
// failing.
std::ostream& operator<<(std::ostream& os, DistroId id) {
  return os << displayName(id);
}

std::ostream& operator<<(std::ostream& os, InitSystem init) {
  return os << displayName(init);
}

std::ostream& operator<<(std::ostream& os, EscalationTool tool) {
  return os << displayName(tool);
}

}  // namespace ryv
