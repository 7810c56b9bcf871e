#pragma once

#include <string>

namespace ryv {

// How a product was built. The comments name the setting of each field in the
// global product configuration file and in the plain product file.
struct BuildInfo {
  std::string arch;        // "arch": target architecture
  std::string os;          // "os": target operating system
  std::string buildType;   // "build_type"
  std::string buildLabel;  // "build_label"
  std::string libType;     // "lib_type": library type
  std::string versionNr;   // "version_nr": product version
  std::string buildNr;     // "build_nr": build revision
};

}  // namespace ryv
