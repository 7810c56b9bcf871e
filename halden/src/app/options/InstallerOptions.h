#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace ryv {

// What the command line asks for, resolved once before the run's steps:
// locations and keyrings as absolute paths, the accounts chosen. The steps
// read it; the installation routine's switches and the root process's
// command line are built from it.
struct InstallerOptions {
  bool info = false;
  bool supported = false;
  bool verify = false;
  bool sbom = false;
  bool batch = false;
  bool nobackup = false;
  bool verbose = false;
  bool compatibility = false;
  bool relaxed = false;
  bool checkCompatible = false;
  bool keep = false;
  bool allowUnsigned = false;
  bool allowExpired = false;
  std::optional<std::string> dir;
  std::optional<std::string> unpack;
  std::optional<std::string> tempdir;
  std::optional<std::string> restore;
  std::vector<std::string> keyrings;
  // The accounts as given (products of type 0 only) and as chosen: given,
  // or the calling user and the vendor's group.
  std::optional<std::string> user;
  std::optional<std::string> group;
  std::string installUser;
  uid_t installUid = 0;
  std::string installGroup;
  // Products of type 0 install for an account and a group.
  bool forAccounts = false;

  // The installation routine's switches in its order: --batch, --nobackup,
  // --user and --group as given, --verbose, --compatibility, --relaxed,
  // --dir, --check-compatible, then the chosen accounts that were not given.
  std::vector<std::string> routineSwitches() const;
  // The root process's command line: `program`, every choice that process
  // acts on, then `tail` (the reinvocation marker and what follows it).
  std::vector<std::string> rootCommandLine(const std::string& program,
                                           const std::vector<std::string>& tail) const;
};

}  // namespace ryv
