// The check of the running distribution's version against the versions the
// package was built for.
#include <iostream>

#include "InstallerText.h"
#include "TextWrap.h"
#include "app/StepPrinter.h"
#include "distro/Compatibility.h"
#include "distro/Distro.h"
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

bool checkDistributionVersion(const Distro& distro, const std::string& productName) {
  if (distro.m_id == DistroId::Unknown) {
    // Warnings about the distribution go to standard output, in yellow.
    const term::ColorGuard colour(std::cout, term::kYellow);
    std::cout << installerText(
                     "Warning: Unable to determine or recognize the running Linux distribution")
              << '\n'
              << installerText("Installation may fail or some features may be unavailable") << '\n';
    return false;
  }
  const Version running{distro.m_major, distro.m_minor};
  for (const SupportedRange& range : kSupported) {
    if (range.id != distro.m_id) continue;
    const auto fill = [&](const char* text, const Version& limit) {
      return formatText("installer", text, displayName(distro.m_id).c_str(), productName.c_str(),
                        static_cast<ssize_t>(limit.major), static_cast<ssize_t>(limit.minor),
                        static_cast<ssize_t>(running.major), static_cast<ssize_t>(running.minor));
    };
    std::string complaint;
    if (running < range.oldest) {
      complaint =
          fill(installerMark(
                   "You're using a version of %1$s that is too old for this version of %2$s. The "
                   "oldest supported version is %3$zd.%4$zd but you are using %5$zd.%6$zd. Please "
                   "consider updating your operating system."),
               range.oldest);
    } else if (range.newest < running) {
      complaint =
          fill(installerMark(
                   "You're using a version of %1$s that is too new for this version of %2$s. The "
                   "newest supported version is %3$zd.%4$zd but you are using %5$zd.%6$zd. Please "
                   "consider getting an updated software package from us."),
               range.newest);
    } else {
      return true;
    }
    StepPrinter::printWarning(aux::wordWrap(complaint));
    return false;
  }
  return true;
}

}  // namespace ryv
