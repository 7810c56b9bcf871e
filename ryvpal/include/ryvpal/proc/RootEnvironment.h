#pragma once

#include <string>
#include <vector>

namespace ryv::proc {

// The search path of every process that runs as root, whatever PATH it
// was started with.
constexpr const char* kRootSearchPath =
    "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// Whether `value` is a plain locale setting: every ":"-separated part
// matches [A-Za-z0-9_.@-]+ and is neither "." nor "..". gettext builds file
// names from these values, so a part like ".." would lead out of the
// catalogue directory.
bool isPlainLocaleValue(const std::string& value);

// The environment a process running as root keeps and hands to every
// program it starts, taken from `current` ("NAME=value" entries): PATH set
// to kRootSearchPath; HOME, USER and LOGNAME of root; TERM and the locale
// variables (LANG, LANGUAGE, LC_*) when their values are plain; and the
// variables named in `own`, which the program sets itself. Nothing else
// passes: what an account puts into its environment (TAR_OPTIONS, BASH_ENV,
// LD_PRELOAD, ...) steers no program run as root.
std::vector<std::string> rootEnvironment(const std::vector<std::string>& current,
                                         const std::vector<std::string>& own);

// This process's environment as "NAME=value" entries.
std::vector<std::string> currentEnvironment();

// Replaces this process's environment by its rootEnvironment. Meant for the
// start of a process, before other threads read the environment.
void confineToRootEnvironment(const std::vector<std::string>& own);

}  // namespace ryv::proc
