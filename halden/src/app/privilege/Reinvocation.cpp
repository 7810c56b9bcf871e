/*
 * Carries settings and the served account from a process to its root rerun as words after a
 * marker, since sudo and su pass no environment on. reinvocationTail writes those words;
 * prepareProcessEnvironment reads them back into variables.
 */
#include "app/privilege/Reinvocation.h"

#include <unistd.h>

#include <algorithm>

#include "app/options/EarlyArguments.h"
#include "app/privilege/AccountServed.h"
#include "ryvpal/proc/Env.h"
#include "ryvpal/proc/RootEnvironment.h"

namespace ryv {

namespace {

// The switches after the marker and the variables they stand for.
struct Setting {
  const char* word;
  const char* variable;
};
// A variable set in this process adds its word to the tail; a word found after the marker sets its
// variable to "1".
constexpr Setting kSettings[] = {
    {"--no-color", "RYV_NO_COLOR"},
    {"--force-color", "RYV_FORCE_COLOR"},
    {"--backtrace", "RYV_BACKTRACE"},
};

}  // namespace

const std::vector<std::string> kInstallerVariables = {"RYV_I18N_DIR", "RYV_NO_COLOR",
                                                      "RYV_FORCE_COLOR", "RYV_BACKTRACE"};

bool isReinvocation(int argc, char** argv) {
  return scanEarlyArguments(argc, argv).reinvoked;
}

std::vector<std::string> reinvocationTail(std::optional<uid_t> forUid) {
  std::vector<std::string> tail = {kEndOfSwitches, kReinvocationMarker};
  // With forUid 1000 and RYV_NO_COLOR set, the tail is the two marker words, kForUid, "1000" and
  // "--no-color".
  if (forUid) tail.insert(tail.end(), {kForUid, std::to_string(*forUid)});
  std::string value;
  for (const Setting& setting : kSettings) {
    if (proc::Env::get(setting.variable, value)) tail.push_back(setting.word);
  }
  return tail;
}

void prepareProcessEnvironment(int argc, char** argv) {
  const std::vector<std::string> afterMarker = scanEarlyArguments(argc, argv).afterMarker;
  // Runs before the confinement, which clears sudo's variables; the settings are set after it so
  // they survive.
  noteAccountServed(afterMarker);
  if (::geteuid() == 0) proc::confineToRootEnvironment(kInstallerVariables);
  for (const std::string& word : afterMarker) {
    const auto setting = std::find_if(std::begin(kSettings), std::end(kSettings),
                                      [&](const Setting& s) { return word == s.word; });
    if (setting != std::end(kSettings)) proc::Env::set(setting->variable, "1");
  }
}

}  // namespace ryv
