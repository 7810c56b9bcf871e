// The check of the running distribution's version against the versions the
// package was built for.
#include <algorithm>
#include <iostream>

#include "InstallerText.h"
#include "TextWrap.h"
#include "console/StepPrinter.h"
#include "distro/Compatibility.h"
#include "distro/Distro.h"
#include "ryvpal/Format.h"
#include "ryvpal/term/Color.h"

namespace ryv {

// The list is built once, on the first call, and returned by reference; the order of entries is
// the order --supported shows.
const std::vector<SupportedEntry>& builtInSupportedList() {
  // Arch Linux has no limits; an unrecognised distribution no range.
  static const std::vector<SupportedEntry> list = {
      {DistroId::Debian, DistroVersion{5, 0}, DistroVersion{8, 1}, true},
      {DistroId::CentOS, DistroVersion{6, 0}, DistroVersion{7, 5}, true},
      {DistroId::Ubuntu, DistroVersion{10, 4}, DistroVersion{14, 4}, true},
      {DistroId::Sles, DistroVersion{10, 2}, DistroVersion{12, 1}, true},
      {DistroId::OpenSuse, DistroVersion{11, 4}, DistroVersion{13, 1}, true},
      {DistroId::RedHat, DistroVersion{6, 0}, DistroVersion{7, 5}, false},
      {DistroId::Gentoo, DistroVersion{2, 2}, DistroVersion{2, 2}, false},
      {DistroId::ArchLinux, std::nullopt, std::nullopt, false},
  };
  return list;
}

// A carried line that fails to parse falls back to the built-in list as well, so the caller always
// gets a list.
std::vector<SupportedEntry> supportedListOf(const std::string& carried) {
  if (carried.empty()) return builtInSupportedList();
  // The header's parse checked it.
  return supportedListFromLine(carried).value_or(builtInSupportedList());
}

// Checks run in a fixed order: an unknown distribution, a distribution missing from `list`, a
// version below the oldest limit, a version above the newest; the first that applies gives the
// text.
std::string compatibilityComplaint(const Distro& distro, const std::string& productName,
                                   Language language, const std::vector<SupportedEntry>& list) {
  // Each text is marked and kept in English, then passed through the translation only for
  // Language::Translated, so machine-readable output stays English.
  const bool translated = language == Language::Translated;
  if (distro.m_id == DistroId::Unknown) {
    const char* const unknown =
        installerMark("Warning: Unable to determine or recognize the running Linux distribution");
    const char* const mayFail =
        installerMark("Installation may fail or some features may be unavailable");
    return std::string(translated ? installerText(unknown) : unknown) + "\n" +
           (translated ? installerText(mayFail) : mayFail);
  }
  // Only major and minor are compared; the patch level never counts, so Debian 8.1.7 meets a
  // newest limit of 8.1.
  const DistroVersion running{distro.m_major, distro.m_minor};
  const auto entry = std::find_if(list.begin(), list.end(),
                                  [&](const SupportedEntry& e) { return e.id == distro.m_id; });
  const std::string name = displayName(distro.m_id, language);
  if (entry == list.end()) {
    const char* const unlisted = installerMark(
        "%1$s is none of the distributions this version of %2$s is made for (see --supported).");
    return translated ? formatText("installer", unlisted, name.c_str(), productName.c_str())
                      : format(unlisted, name.c_str(), productName.c_str());
  }
  // The numbers are cast to ssize_t because the texts read them with %zd; positions 3 and 4 take
  // the limit, 5 and 6 the running version.
  const auto fill = [&](const char* text, const DistroVersion& limit) {
    const auto major = static_cast<ssize_t>(limit.major);
    const auto minor = static_cast<ssize_t>(limit.minor);
    const auto runningMajor = static_cast<ssize_t>(running.major);
    const auto runningMinor = static_cast<ssize_t>(running.minor);
    return translated ? formatText("installer", text, name.c_str(), productName.c_str(), major,
                                   minor, runningMajor, runningMinor)
                      : format(text, name.c_str(), productName.c_str(), major, minor, runningMajor,
                               runningMinor);
  };
  // A missing limit skips its check, so Arch Linux, with neither limit, never gets a complaint;
  // CentOS 5.11 is below 6.0 and is called too old.
  if (entry->oldest && running < *entry->oldest) {
    return fill(
        installerMark("You're using a version of %1$s that is too old for this version of %2$s. "
                      "The oldest supported version is %3$zd.%4$zd but you are using %5$zd.%6$zd. "
                      "Please consider updating your operating system."),
        *entry->oldest);
  }
  // CentOS 7.6 against a newest limit of 7.5 yields "The newest supported version is 7.5 but you
  // are using 7.6."
  if (entry->newest && *entry->newest < running) {
    return fill(
        installerMark("You're using a version of %1$s that is too new for this version of %2$s. "
                      "The newest supported version is %3$zd.%4$zd but you are using %5$zd.%6$zd. "
                      "Please consider getting an updated software package from us."),
        *entry->newest);
  }
  return "";
}

// The complaint is always asked for in the translated language, since it goes to a person.
bool checkDistributionVersion(const Distro& distro, const std::string& productName,
                              const std::vector<SupportedEntry>& list) {
  const std::string complaint =
      compatibilityComplaint(distro, productName, Language::Translated, list);
  if (complaint.empty()) return true;
  // The unknown-distribution text already holds its own line break, so it is written as it stands
  // rather than word-wrapped.
  if (distro.m_id == DistroId::Unknown) {
    // Warnings about the distribution go to standard output, in yellow.
    const term::ColorGuard colour(std::cout, term::kYellow);
    std::cout << complaint << '\n';
  } else {
    // Complaints about a named distribution are wrapped and go through the warning printer, which
    // writes to standard error.
    StepPrinter::printWarning(aux::wordWrap(complaint));
  }
  return false;
}

}  // namespace ryv
