#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace ryv {

// The environment variables that the installer sets or reads itself and
// that a process running as root keeps: the catalogue directory, the
// colour choice and the backtrace switch.
extern const std::vector<std::string> kInstallerVariables;

// Whether the command line ends its switches with the reinvocation marker
// "--" "--reinvoked": the process was started by the installer to work as
// root.
bool isReinvocation(int argc, char** argv);

// The marker and, after it, the account `forUid` the root process works
// for, when given, and the settings of this process's environment that the
// root process takes over: sudo and su pass no environment on.
std::vector<std::string> reinvocationTail(std::optional<uid_t> forUid);

// The first step of every installer process. One that runs as root keeps
// only the root environment (it trusts nothing the calling account could
// have put there); then the settings after a reinvocation marker are put
// into the environment, where the platform layer reads them.
void prepareProcessEnvironment(int argc, char** argv);

}  // namespace ryv
