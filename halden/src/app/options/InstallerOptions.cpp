/*
 * Turns the resolved options back into command-line words. Each set flag adds its switch, and each
 * present value adds the switch and its value as two words. These words feed the installation
 * routine and the root process.
 */
#include "app/options/InstallerOptions.h"

namespace ryv {

namespace {

void addFlag(std::vector<std::string>& words, bool set, const char* name) {
  if (set) words.emplace_back(name);
}

void addValue(std::vector<std::string>& words, const std::optional<std::string>& value,
              const char* name) {
  if (!value) return;
  words.emplace_back(name);
  words.push_back(*value);
}

}  // namespace

// --user and --group appear as given; with forAccounts the chosen accounts are added only where
// none was given, so each switch appears at most once.
std::vector<std::string> InstallerOptions::routineSwitches() const {
  std::vector<std::string> words;
  addFlag(words, batch, "--batch");
  addFlag(words, nobackup, "--nobackup");
  addValue(words, user, "--user");
  addValue(words, group, "--group");
  addFlag(words, verbose, "--verbose");
  addFlag(words, compatibility, "--compatibility");
  addFlag(words, relaxed, "--relaxed");
  addValue(words, dir, "--dir");
  addFlag(words, checkCompatible, "--check-compatible");
  if (forAccounts) {
    if (!user) addValue(words, installUser, "--user");
    if (!group) addValue(words, installGroup, "--group");
  }
  return words;
}

// Unlike routineSwitches, this passes the chosen accounts whenever forAccounts is set, not the
// given ones, and adds keep, the signature choices, tempdir, restore and keyrings; unpack, info,
// supported, verify and sbom are not passed.
std::vector<std::string> InstallerOptions::rootCommandLine(
    const std::string& program, const std::vector<std::string>& tail) const {
  std::vector<std::string> words = {program};
  addFlag(words, batch, "--batch");
  addFlag(words, nobackup, "--nobackup");
  addFlag(words, verbose, "--verbose");
  addFlag(words, compatibility, "--compatibility");
  addFlag(words, relaxed, "--relaxed");
  addFlag(words, checkCompatible, "--check-compatible");
  addFlag(words, keep, "--keep");
  addFlag(words, allowUnsigned, "--allow-unsigned");
  addFlag(words, allowExpired, "--allow-expired");
  addValue(words, dir, "--dir");
  addValue(words, tempdir, "--tempdir");
  addValue(words, restore, "--restore");
  // One "--keyring" and value pair for each keyring, in order.
  for (const std::string& keyring : keyrings)
    addValue(words, keyring, "--keyring");
  if (forAccounts) {
    addValue(words, installUser, "--user");
    addValue(words, installGroup, "--group");
  }
  words.insert(words.end(), tail.begin(), tail.end());
  return words;
}

}  // namespace ryv
