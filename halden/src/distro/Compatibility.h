#pragma once

#include <string>
#include <vector>

#include "distro/Distro.h"
#include "product/SupportedList.h"

namespace ryv {

// The installer's own list, in --supported's order: what holds for a
// package that carries none.
const std::vector<SupportedEntry>& builtInSupportedList();

// The list in force for a package whose header carries `carried` (its
// one-line form; empty: none).
std::vector<SupportedEntry> supportedListOf(const std::string& carried);

// Why the running distribution's version is not one `list` names for the
// package of `productName`; empty when it is one. A distribution the list
// does not name is not one.
std::string compatibilityComplaint(const Distro& distro, const std::string& productName,
                                   Language language, const std::vector<SupportedEntry>& list);

// Whether the running distribution's version is one `list` names for the
// package of `productName`; when it is not, says so in yellow.
bool checkDistributionVersion(const Distro& distro, const std::string& productName,
                              const std::vector<SupportedEntry>& list);

}  // namespace ryv
