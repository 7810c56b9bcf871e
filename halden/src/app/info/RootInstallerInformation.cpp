// What --info and --supported tell about the package and the machine.
#include <iostream>

#include "InstallerText.h"
#include "TextWrap.h"
#include "app/RootInstaller.h"
#include "distro/Compatibility.h"
#include "distro/Distro.h"
#include "product/Sha256.h"

namespace ryv {

namespace {

// Each item is one bullet, wrapped as a whole by aux::wordWrap.
void printItem(const std::string& text) {
  std::cout << aux::wordWrap("- " + text) << '\n';
}

// The items of the installer's own list, in its own words: fully supported
// or `official` false, usually working.
void printBuiltInItems(bool official) {
  // The fully supported group. The caller prints it under the matching heading.
  if (official) {
    printItem(installerFormat("%s versions 5, 6, 7 and 8 (Lenny, Squeeze, Wheezy and Jessie)",
                              displayName(DistroId::Debian).c_str()));
    printItem(installerFormat("%s versions 6.x and 7.x", displayName(DistroId::CentOS).c_str()));
    printItem(installerFormat("%s versions 10, 11, 12, 13 and 14",
                              displayName(DistroId::Ubuntu).c_str()));
    printItem(installerFormat("%s version 11 and 12", displayName(DistroId::Sles).c_str()));
    printItem(installerFormat("%s version 12 and 13", displayName(DistroId::OpenSuse).c_str()));
    return;
  }
  // The group that usually works but is not officially supported.
  printItem(installerFormat("%s versions 6.x and 7.x", displayName(DistroId::RedHat).c_str()));
  printItem(installerFormat("Recent versions of %s as of %s", displayName(DistroId::Gentoo).c_str(),
                            "Sep 18 2015"));
  printItem(installerFormat("Recent versions of %s as of %s",
                            displayName(DistroId::ArchLinux).c_str(), "Sep 18 2015"));
}

// A version as a list shows it: "12" for 12.0.
std::string shortVersion(const DistroVersion& version) {
  // 12.0 shows as "12". Any nonzero minor, such as 12.1, goes through versionText.
  return version.minor == 0 ? std::to_string(version.major) : versionText(version);
}

// The items of a product's own list that are `supported` (or not tested).
void printOwnItems(const std::vector<SupportedEntry>& list, bool supported) {
  for (const SupportedEntry& entry : list) {
    // Each call prints a single group, so printSupported walks the list twice, once per heading.
    if (entry.supported != supported) continue;
    const std::string name = displayName(entry.id);
    // Four shapes of range are handled. Equal bounds name one version (oldest = newest = 12.0
    // prints "version 12"). Two different bounds give a span, a single bound gives an open-ended
    // range, and no bound means every version.
    if (entry.oldest && entry.newest && *entry.oldest == *entry.newest) {
      printItem(
          installerFormat("%1$s version %2$s", name.c_str(), shortVersion(*entry.oldest).c_str()));
    } else if (entry.oldest && entry.newest) {
      printItem(installerFormat("%1$s versions %2$s to %3$s", name.c_str(),
                                shortVersion(*entry.oldest).c_str(),
                                shortVersion(*entry.newest).c_str()));
    } else if (entry.oldest) {
      printItem(installerFormat("%1$s version %2$s and newer", name.c_str(),
                                shortVersion(*entry.oldest).c_str()));
    } else if (entry.newest) {
      printItem(installerFormat("%1$s up to version %2$s", name.c_str(),
                                shortVersion(*entry.newest).c_str()));
    } else {
      printItem(installerFormat("%s, every version", name.c_str()));
    }
  }
}

}  // namespace

void RootInstaller::printInformation(const SignatureState& signature, const SbomView& sbom) const {
  // The package part comes first, then the environment part after a blank line.
  std::cout << installerText("This is an installation package for") << ":\n\n" << product << '\n';
  // Prints the archive size, the unpacked size and, when present, the attached configuration's
  // size.
  printPayloadSizes(std::cout, tarSize, unpackedSize.bytes, attachedConfigSize);
  // Attached after signing: the digest lets an administrator tell which one.
  if (const std::optional<std::string> attached = attachedConfig()) {
    std::cout << installerText("SHA-256 of attached configuration") << ": "
              << sha256Hex(attached->data(), attached->size()) << '\n';
  }
  // The signature and bill-of-materials lines are produced from the states passed in by the
  // caller.
  std::cout << installerText("Signature") << ": " << signatureInformation(signature) << '\n';
  std::cout << installerText("Software bill of materials") << ": " << sbomInformation(sbom) << '\n';
  // The distribution, version and init system come from the distro record, and the privilege tool
  // from the privilege settings.
  std::cout << '\n'
            << installerText("Environment Information") << ":\n\n"
            << installerText("Detected Linux Distribution") << ": " << distro->m_id << '\n'
            << installerText("Detected Linux Version") << ": " << distro->m_description << '\n'
            << installerText("Detected Init System") << ": " << distro->m_init << '\n'
            << installerText("Tool for gaining root privilege") << ": " << privilege.tool << '\n';
}

void printSupported(const std::vector<SupportedEntry>& list) {
  std::cout << aux::wordWrap(installerText("This software is designed in a way that it can support "
                                           "many different Linux systems without "
                                           "relying on distribution specific functions. However we "
                                           "can only provide full support and "
                                           "quality assurance for a limited subset of the more "
                                           "common and recent Linux distributions."))
            << "\n\n"
            << aux::wordWrap(
                   installerText("The following Linux distributions are fully supported:"))
            << "\n\n";
  // Only a list equal to the built-in one gets the hand-written wording; any other list is printed
  // from its own entries.
  if (list == builtInSupportedList()) {
    printBuiltInItems(true);
  } else {
    printOwnItems(list, true);
  }
  std::cout
      << '\n'
      << aux::wordWrap(installerText(
             "The following Linux distributions usually work but are not officially supported:"))
      << "\n\n";
  // The same test as above decides which wording the second heading's items use.
  if (list == builtInSupportedList()) {
    printBuiltInItems(false);
  } else {
    printOwnItems(list, false);
  }
}

}  // namespace ryv
