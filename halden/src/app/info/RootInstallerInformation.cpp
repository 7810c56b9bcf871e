// What --info and --supported tell about the package and the machine.
#include <iostream>

#include "InstallerText.h"
#include "TextWrap.h"
#include "app/RootInstaller.h"
#include "distro/Distro.h"
#include "product/Sha256.h"

namespace ryv {

namespace {

void printItem(const std::string& text) {
  std::cout << aux::wordWrap("- " + text) << '\n';
}

}  // namespace

void RootInstaller::printInformation(const SignatureState& signature, const SbomView& sbom) const {
  std::cout << installerText("This is an installation package for") << ":\n\n" << product << '\n';
  printPayloadSizes(std::cout, tarSize, unpackedSize.bytes, attachedConfigSize);
  // Attached after signing: the digest lets an administrator tell which one.
  if (const std::optional<std::string> attached = attachedConfig()) {
    std::cout << installerText("SHA-256 of attached configuration") << ": "
              << sha256Hex(attached->data(), attached->size()) << '\n';
  }
  std::cout << installerText("Signature") << ": " << signatureInformation(signature) << '\n';
  std::cout << installerText("Software bill of materials") << ": " << sbomInformation(sbom) << '\n';
  std::cout << '\n'
            << installerText("Environment Information") << ":\n\n"
            << installerText("Detected Linux Distribution") << ": " << distro->m_id << '\n'
            << installerText("Detected Linux Version") << ": " << distro->m_description << '\n'
            << installerText("Detected Init System") << ": " << distro->m_init << '\n'
            << installerText("Tool for gaining root privilege") << ": " << privilege.tool << '\n';
}

void printSupported() {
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
  printItem(installerFormat("%s versions 5, 6, 7 and 8 (Lenny, Squeeze, Wheezy and Jessie)",
                            displayName(DistroId::Debian).c_str()));
  printItem(installerFormat("%s versions 6.x and 7.x", displayName(DistroId::CentOS).c_str()));
  printItem(
      installerFormat("%s versions 10, 11, 12, 13 and 14", displayName(DistroId::Ubuntu).c_str()));
  printItem(installerFormat("%s version 11 and 12", displayName(DistroId::Sles).c_str()));
  printItem(installerFormat("%s version 12 and 13", displayName(DistroId::OpenSuse).c_str()));
  std::cout
      << '\n'
      << aux::wordWrap(installerText(
             "The following Linux distributions usually work but are not officially supported:"))
      << "\n\n";
  printItem(installerFormat("%s versions 6.x and 7.x", displayName(DistroId::RedHat).c_str()));
  printItem(installerFormat("Recent versions of %s as of %s", displayName(DistroId::Gentoo).c_str(),
                            "Sep 18 2015"));
  printItem(installerFormat("Recent versions of %s as of %s",
                            displayName(DistroId::ArchLinux).c_str(), "Sep 18 2015"));
}

}  // namespace ryv
