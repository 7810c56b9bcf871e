#pragma once

#include <string>
#include <vector>

namespace ryv {

// What a process reads of its command line before the parser runs, in one
// pass over the switches up to the first "--".
struct EarlyArguments {
  // The values of --keyring (as "--keyring FILE" or "--keyring=FILE"), made
  // absolute: the language set-up trusts catalogues only as they vouch.
  std::vector<std::string> keyrings;
  // Whether that "--" starts the reinvocation marker "--" "--reinvoked": the
  // process was started by the installer to work as root.
  bool reinvoked = false;
  // The words after the marker.
  std::vector<std::string> afterMarker;
};

EarlyArguments scanEarlyArguments(int argc, char** argv);

// The end of the switches and the reinvocation marker after it.
inline constexpr const char* kEndOfSwitches = "--";
inline constexpr const char* kReinvocationMarker = "--reinvoked";

}  // namespace ryv
