#pragma once

#include <string>
#include <vector>

#include "distro/Distro.h"

namespace ryv {

// A distribution the package runs on, with the versions it was built for;
// both empty when any version will do.
struct SupportedVersions {
  DistroId id;
  std::string oldest;
  std::string newest;
  // Fully supported, as against usually working.
  bool official;
};

// The distributions of --supported, in its order.
std::vector<SupportedVersions> supportedVersions();

// Why the running distribution's version is not one the package of
// `productName` was built for; empty when it is one.
std::string compatibilityComplaint(const Distro& distro, const std::string& productName,
                                   Language language);

// Whether the running distribution's version is one the package of
// `productName` was built for; when it is not, says so in yellow.
bool checkDistributionVersion(const Distro& distro, const std::string& productName);

}  // namespace ryv
