#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace ryv {

// The switch after the reinvocation marker by which the first process tells
// a root process started through su whose account it works for.
inline constexpr const char* kForUid = "--for-uid";

// The account a process running as root works for: sudo's caller when sudo
// ran this installer's own file for an account that is not root, or the
// account the first process named with kForUid. Nothing for root run by
// root, a root shell from `sudo -i` or an automation's become (sudo's
// command is a shell then), and for a process that is not root.
std::optional<uid_t> accountServed();

// Reads who the process works for from sudo's variables, the installer's
// own hand-over to its second process and the words after the marker,
// before the environment is cleared of them.
void noteAccountServed(const std::vector<std::string>& afterMarker);

// What a process run again with the catalogues (whose environment has none
// of sudo's variables left) needs to know whom it works for: a variable
// that only ever restricts, like kForUid. Empty when no account is served.
std::vector<std::string> accountServedEnvironment();

}  // namespace ryv
