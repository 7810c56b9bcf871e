#include "app/privilege/AccountServed.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "ryvpal/proc/Env.h"

namespace ryv {

namespace {

// The hand-over to the second process of the language set-up.
constexpr const char* kServedVariable = "RYV_FOR_UID";

std::optional<uid_t> served;

// A uid written in decimal; nothing for anything else.
std::optional<uid_t> parseUid(const std::string& text) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
  if (value >= static_cast<uid_t>(-1)) return std::nullopt;
  return static_cast<uid_t>(value);
}

// Whether sudo's command, the first word of SUDO_COMMAND, is the file this
// process runs.
bool sudoRanThisFile(const std::string& command) {
  const std::string program = command.substr(0, command.find(' '));
  struct stat named, running;
  return !program.empty() && ::stat(program.c_str(), &named) == 0 &&
         ::stat("/proc/self/exe", &running) == 0 && named.st_dev == running.st_dev &&
         named.st_ino == running.st_ino;
}

}  // namespace

std::optional<uid_t> accountServed() {
  return served;
}

void noteAccountServed(const std::vector<std::string>& afterMarker) {
  served.reset();
  if (::geteuid() != 0) return;
  std::string sudoUid, sudoCommand;
  if (proc::Env::get("SUDO_UID", sudoUid) && proc::Env::get("SUDO_COMMAND", sudoCommand)) {
    const std::optional<uid_t> caller = parseUid(sudoUid);
    if (caller && *caller != 0 && sudoRanThisFile(sudoCommand)) served = caller;
  }
  if (served) return;
  // Anyone can type it or set it; it only ever restricts the one who does.
  std::string handedOver;
  if (proc::Env::get(kServedVariable, handedOver)) {
    const std::optional<uid_t> account = parseUid(handedOver);
    if (account && *account != 0) served = account;
  }
  for (std::size_t i = 0; i + 1 < afterMarker.size(); ++i) {
    if (afterMarker[i] != kForUid) continue;
    const std::optional<uid_t> account = parseUid(afterMarker[i + 1]);
    if (account && *account != 0) served = account;
  }
}

std::vector<std::string> accountServedEnvironment() {
  if (!served) return {};
  return {std::string(kServedVariable) + "=" + std::to_string(*served)};
}

}  // namespace ryv
