// This installer's own statement, as its vendor's signature binds it.
#include <iomanip>
#include <sstream>

#include "app/TarInstaller.h"
#include "product/GzipStream.h"
#include "product/InstallerStatement.h"
#include "product/PackedSections.h"
#include "product/SignedImage.h"

namespace ryv {

// Each of the 32 recorded bytes becomes two lowercase hex digits, zero-padded. Byte 0x0a gives
// "0a", so the result is always 64 characters. The cast to unsigned makes the stream print a
// number rather than a character.
std::string TarInstaller::recordedDigestHex() const {
  std::ostringstream text;
  text << std::hex << std::setfill('0');
  for (std::size_t i = 0; i < kDigestLength; ++i)
    text << std::setw(2) << static_cast<unsigned>(recordedDigest[i]);
  return text.str();
}

std::string TarInstaller::inflatedCatalogues() const {
  std::string catalogues;
  // Inflates only up to catalogueEnd, the part of the stream that holds the catalogues, not the
  // whole archive.
  inflateGzip(tarData, tarSize, catalogueEnd, [&](const unsigned char* data, std::size_t size) {
    catalogues.append(reinterpret_cast<const char*>(data), size);
  });
  return catalogues;
}

SignatureState TarInstaller::checkOwnSignature(const TrustedKeyrings& keyrings,
                                               std::string* catalogues) const {
  InstallerStatement own;
  own.product = productCode;
  own.payloadDigest = recordedDigestHex();
  own.payloadSize = tarSize;
  LateDigests late;
  // These lambdas run only if checkSignature calls them. As a result, *catalogues is filled only
  // when the catalogue digest is requested.
  late.header = [&] { return sha256Hex(packageHeaderText); };
  late.executable = [&] { return sha256Hex(signedImage(*installerFile)); };
  late.catalogues = [&] {
    const std::string inflated = inflatedCatalogues();
    if (catalogues) *catalogues = inflated;
    return sha256Hex(inflated);
  };
  // Without an installer file, there is no signature section to pass on.
  const std::optional<std::string> section =
      installerFile ? installerFile->contentsOf(kSignatureSection) : std::nullopt;
  return checkSignature(section, own, keyrings, late);
}

}  // namespace ryv
