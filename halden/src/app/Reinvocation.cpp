#include "app/Reinvocation.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "ryvpal/proc/Env.h"
#include "ryvpal/proc/RootEnvironment.h"

namespace ryv {

namespace {

constexpr const char* kEndOfSwitches = "--";
constexpr const char* kMarker = "--reinvoked";

// The switches after the marker and the variables they stand for.
struct Setting {
  const char* word;
  const char* variable;
};
constexpr Setting kSettings[] = {
    {"--no-color", "RYV_NO_COLOR"},
    {"--force-color", "RYV_FORCE_COLOR"},
    {"--backtrace", "RYV_BACKTRACE"},
};

// The position of the marker's "--", or argc when there is none. The first
// "--" ends the switches, so only it can start the marker.
int markerPosition(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], kEndOfSwitches) != 0) continue;
    return i + 1 < argc && std::strcmp(argv[i + 1], kMarker) == 0 ? i : argc;
  }
  return argc;
}

}  // namespace

const std::vector<std::string> kInstallerVariables = {"RYV_I18N_DIR", "RYV_NO_COLOR",
                                                      "RYV_FORCE_COLOR", "RYV_BACKTRACE"};

bool isReinvocation(int argc, char** argv) {
  return markerPosition(argc, argv) < argc;
}

std::vector<std::string> reinvocationTail() {
  std::vector<std::string> tail = {kEndOfSwitches, kMarker};
  std::string value;
  for (const Setting& setting : kSettings) {
    if (proc::Env::get(setting.variable, value)) tail.push_back(setting.word);
  }
  return tail;
}

void prepareProcessEnvironment(int argc, char** argv) {
  if (::geteuid() == 0) proc::confineToRootEnvironment(kInstallerVariables);
  for (int i = markerPosition(argc, argv) + 2; i < argc; ++i) {
    const auto setting =
        std::find_if(std::begin(kSettings), std::end(kSettings),
                     [&](const Setting& s) { return std::strcmp(s.word, argv[i]) == 0; });
    if (setting != std::end(kSettings)) proc::Env::set(setting->variable, "1");
  }
}

}  // namespace ryv
