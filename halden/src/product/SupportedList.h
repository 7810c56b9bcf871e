#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "distro/Distro.h"

namespace ryv {

// A distribution's version as major.minor ("12" is 12.0).
struct DistroVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
};
bool operator<(const DistroVersion& a, const DistroVersion& b);
bool operator==(const DistroVersion& a, const DistroVersion& b);
// "12.4"; "12.0" for 12.
std::string versionText(const DistroVersion& version);

// A distribution a product names in its own supported list.
struct SupportedEntry {
  DistroId id = DistroId::Unknown;
  // No limit where absent.
  std::optional<DistroVersion> oldest;
  std::optional<DistroVersion> newest;
  // Fully supported, as against "not tested" (usually works).
  bool supported = true;
};
bool operator==(const SupportedEntry& a, const SupportedEntry& b);

// A product's own list of the distributions it runs on, as ryv-pack
// --supported reads it: a line per distribution,
//   <distribution> | <oldest> | <newest> | supported
//   <distribution> | <oldest> | <newest> | not tested
// with the distribution named as --supported prints it in English
// ("Debian", "Ubuntu", "Red Hat", "CentOS", "Arch Linux", "Gentoo",
// "openSUSE", "SUSE Linux Enterprise Server"), versions as major or
// major.minor, "-" for no limit; blank lines and lines starting with "#"
// are passed over, each distribution at most once. Raises nothing: a list
// that is not one gives nothing and `error` names the line and what is
// wrong with it.
std::optional<std::vector<SupportedEntry>> parseSupportedList(const std::string& text,
                                                              std::string& error);

// The list in one line, as the package header carries it ("; " between
// the entries, each in the file's form); parseSupportedList reads it back
// with ";" as a line end.
std::string supportedListLine(const std::vector<SupportedEntry>& entries);
std::optional<std::vector<SupportedEntry>> supportedListFromLine(const std::string& line);

}  // namespace ryv
