/*
 * Builds a minimal environment for running as root: a fixed PATH, HOME, USER and LOGNAME taken
 * from the root account, TERM and locale variables whose values pass a strict character check, and
 * any names listed in own. confineToRootEnvironment replaces the process environment with that
 * list.
 */
#include "ryvpal/proc/RootEnvironment.h"

#include <pwd.h>
#include <stdlib.h>

#include <algorithm>

#include "ryvpal/Errors.h"
#include "ryvpal/proc/Env.h"

namespace ryv::proc {

namespace {

bool isPlainPart(const std::string& part) {
  // Empty parts, "." and ".." are refused; other parts may hold only letters, digits, '_', '.',
  // '@' and '-'.
  if (part.empty() || part == "." || part == "..") return false;
  return std::all_of(part.begin(), part.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '@' || c == '-';
  });
}

bool isLocaleVariable(const std::string& name) {
  // Matches names such as LC_ALL; a name shorter than three characters compares unequal.
  return name == "LANG" || name == "LANGUAGE" || name.compare(0, 3, "LC_") == 0;
}

struct RootAccount {
  std::string name = "root";
  std::string home = "/root";
};

RootAccount rootAccount() {
  // The defaults stay when the lookup fails, the entry is missing or it does not fit the 2048-byte
  // buffer.
  RootAccount root;
  passwd entry;
  passwd* found = nullptr;
  char buffer[2048];
  if (::getpwuid_r(0, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    root.name = found->pw_name;
    root.home = found->pw_dir;
  }
  return root;
}

}  // namespace

// Every colon-separated part must be plain: "en_US.UTF-8:C" passes, while "en:" fails because its
// last part is empty.
bool isPlainLocaleValue(const std::string& value) {
  std::string::size_type start = 0;
  while (true) {
    const std::string::size_type end = value.find(':', start);
    if (!isPlainPart(value.substr(start, end - start))) return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

std::vector<std::string> rootEnvironment(const std::vector<std::string>& current,
                                         const std::vector<std::string>& own) {
  const RootAccount root = rootAccount();
  std::vector<std::string> kept = {std::string("PATH=") + kRootSearchPath, "HOME=" + root.home,
                                   "USER=" + root.name, "LOGNAME=" + root.name};
  for (const std::string& entry : current) {
    const std::string::size_type equals = entry.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = entry.substr(0, equals);
    const std::string value = entry.substr(equals + 1);
    // TERM is checked with the same rule as the locale variables.
    const bool plain = (name == "TERM" || isLocaleVariable(name)) && isPlainLocaleValue(value);
    // Names in own are kept whatever their value.
    const bool ours = std::find(own.begin(), own.end(), name) != own.end();
    if (!plain && !ours) continue;
    // A name given twice keeps its first value, as getenv finds it.
    const bool seen = std::any_of(kept.begin(), kept.end(), [&](const std::string& k) {
      // Compares the name with its '=': a PATH=... entry matches the fixed PATH, so the fixed root
      // values are never replaced, even by names in own.
      return k.compare(0, equals + 1, entry, 0, equals + 1) == 0;
    });
    if (!seen) kept.push_back(entry);
  }
  return kept;
}

std::vector<std::string> currentEnvironment() {
  return std::vector<std::string>(Env::begin(), Env::end());
}

void confineToRootEnvironment(const std::vector<std::string>& own) {
  const std::vector<std::string> kept = rootEnvironment(currentEnvironment(), own);
  // The whole environment is cleared before the kept entries are set again.
  checkCall(::clearenv(), "confineToRootEnvironment");
  for (const std::string& entry : kept) {
    const std::string::size_type equals = entry.find('=');
    // Every kept entry holds an '=', so the split is always valid.
    Env::set(entry.substr(0, equals), entry.substr(equals + 1));
  }
}

}  // namespace ryv::proc
