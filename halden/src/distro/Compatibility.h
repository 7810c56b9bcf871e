#pragma once

#include <string>

#include "distro/Distro.h"

namespace ryv {

// Whether the running distribution's version is one the package of
// `productName` was built for; when it is not, says so in yellow.
bool checkDistributionVersion(const Distro& distro, const std::string& productName);

}  // namespace ryv
