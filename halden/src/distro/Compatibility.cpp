// The check of the running distribution's version against the versions the
// package was built for.
#include <iostream>

#include "InstallerText.h"
#include "TextWrap.h"
#include "console/StepPrinter.h"
#include "distro/Compatibility.h"
#include "distro/Distro.h"
#include "ryvpal/Format.h"
#include "ryvpal/term/Color.h"

namespace ryv {

namespace {

struct Version {
  std::uint64_t major;
  std::uint64_t minor;
};

bool operator<(const Version& a, const Version& b) {
  return a.major < b.major || (a.major == b.major && a.minor < b.minor);
}

struct SupportedRange {
  DistroId id;
  Version oldest;
  Version newest;
};

// Arch Linux has no limits and an unrecognised distribution no range.
constexpr SupportedRange kSupported[] = {
    {DistroId::Ubuntu, {10, 4}, {14, 4}}, {DistroId::Debian, {5, 0}, {8, 1}},
    {DistroId::CentOS, {6, 0}, {7, 5}},   {DistroId::RedHat, {6, 0}, {7, 5}},
    {DistroId::Gentoo, {2, 2}, {2, 2}},   {DistroId::OpenSuse, {11, 4}, {13, 1}},
    {DistroId::Sles, {10, 2}, {12, 1}},
};

}  // namespace

std::vector<SupportedVersions> supportedVersions() {
  const auto versions = [](DistroId id, bool official) {
    for (const SupportedRange& range : kSupported) {
      if (range.id != id) continue;
      const auto text = [](const Version& version) {
        return std::to_string(version.major) + "." + std::to_string(version.minor);
      };
      return SupportedVersions{id, text(range.oldest), text(range.newest), official};
    }
    return SupportedVersions{id, "", "", official};
  };
  return {versions(DistroId::Debian, true),   versions(DistroId::CentOS, true),
          versions(DistroId::Ubuntu, true),   versions(DistroId::Sles, true),
          versions(DistroId::OpenSuse, true), versions(DistroId::RedHat, false),
          versions(DistroId::Gentoo, false),  versions(DistroId::ArchLinux, false)};
}

std::string compatibilityComplaint(const Distro& distro, const std::string& productName,
                                   Language language) {
  const bool translated = language == Language::Translated;
  if (distro.m_id == DistroId::Unknown) {
    const char* const unknown =
        installerMark("Warning: Unable to determine or recognize the running Linux distribution");
    const char* const mayFail =
        installerMark("Installation may fail or some features may be unavailable");
    return std::string(translated ? installerText(unknown) : unknown) + "\n" +
           (translated ? installerText(mayFail) : mayFail);
  }
  const Version running{distro.m_major, distro.m_minor};
  for (const SupportedRange& range : kSupported) {
    if (range.id != distro.m_id) continue;
    const auto fill = [&](const char* text, const Version& limit) {
      const std::string name = displayName(distro.m_id, language);
      const auto major = static_cast<ssize_t>(limit.major);
      const auto minor = static_cast<ssize_t>(limit.minor);
      const auto runningMajor = static_cast<ssize_t>(running.major);
      const auto runningMinor = static_cast<ssize_t>(running.minor);
      return translated ? formatText("installer", text, name.c_str(), productName.c_str(), major,
                                     minor, runningMajor, runningMinor)
                        : format(text, name.c_str(), productName.c_str(), major, minor,
                                 runningMajor, runningMinor);
    };
    if (running < range.oldest) {
      return fill(installerMark(
                      "You're using a version of %1$s that is too old for this version of %2$s. "
                      "The oldest supported version is %3$zd.%4$zd but you are using %5$zd.%6$zd. "
                      "Please consider updating your operating system."),
                  range.oldest);
    }
    if (range.newest < running) {
      return fill(installerMark(
                      "You're using a version of %1$s that is too new for this version of %2$s. "
                      "The newest supported version is %3$zd.%4$zd but you are using %5$zd.%6$zd. "
                      "Please consider getting an updated software package from us."),
                  range.newest);
    }
    return "";
  }
  return "";
}

bool checkDistributionVersion(const Distro& distro, const std::string& productName) {
  const std::string complaint = compatibilityComplaint(distro, productName, Language::Translated);
  if (complaint.empty()) return true;
  if (distro.m_id == DistroId::Unknown) {
    // Warnings about the distribution go to standard output, in yellow.
    const term::ColorGuard colour(std::cout, term::kYellow);
    std::cout << complaint << '\n';
  } else {
    StepPrinter::printWarning(aux::wordWrap(complaint));
  }
  return false;
}

}  // namespace ryv
