// This installer's own statement, as its vendor's signature binds it.

#include "app/TarInstaller.h"
#include "product/GzipStream.h"
#include "product/InstallerStatement.h"
#include "product/PackedSections.h"
#include "product/Sha256.h"
#include "product/SignedImage.h"
#include "ryvpal/Strings.h"

namespace ryv {

std::string TarInstaller::recordedDigestHex() const {
  // Two hexadecimal digits for each of the kDigestLength recorded bytes.
  return hexDump(recordedDigest, kDigestLength);
}

std::string TarInstaller::inflatedCatalogues() const {
  std::string catalogues;
  // Only the compressed data up to catalogueEnd is inflated, and each chunk is appended as it
  // comes.
  inflateGzip(tarData, tarSize, catalogueEnd, [&](const unsigned char* data, std::size_t size) {
    catalogues.append(reinterpret_cast<const char*>(data), size);
  });
  return catalogues;
}

std::optional<std::string> TarInstaller::attachedConfig() const {
  // Without an attached configuration or an open installer file there is nothing to read, so
  // nullopt is returned.
  if (!attachedConfigSize || !installerFile) return std::nullopt;
  return installerFile->contentsOf(kConfigSection);
}

SignatureState TarInstaller::checkOwnSignature(const TrustedKeyrings& keyrings,
                                               std::string* catalogues) const {
  InstallerStatement own;
  own.product = productCode;
  own.payloadDigest = recordedDigestHex();
  own.payloadSize = tarSize;
  LateDigests late;
  // The late digests are computed only if checkSignature calls them. They capture by reference, so
  // they hold only during this call.
  late.header = [&] { return sha256Hex(packageHeaderText.data(), packageHeaderText.size()); };
  late.executable = [&] {
    const std::string image = signedImage(*installerFile);
    return sha256Hex(image.data(), image.size());
  };
  late.catalogues = [&] {
    const std::string inflated = inflatedCatalogues();
    // The caller's catalogues are filled only when this digest is actually asked for.
    if (catalogues) *catalogues = inflated;
    return sha256Hex(inflated.data(), inflated.size());
  };
  const std::optional<std::string> section =
      installerFile ? installerFile->contentsOf(kSignatureSection) : std::nullopt;
  return checkSignature(section, own, keyrings, late);
}

}  // namespace ryv
