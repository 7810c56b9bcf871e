// The bill of materials' digest: a section that differs from the digest the
// package header records makes the installer a damaged file, for every run
// that reads it or unpacks.
#include "app/RootInstaller.h"
#include "product/OwnPackage.h"

namespace ryv {

CarriedSbom RootInstaller::carriedSbom() const {
  if (!installerFile) return {};
  return readCarriedSbom(*installerFile, recordedSbomDigest);
}

bool RootInstaller::sbomIntact(const CarriedSbom& sbom) const {
  if (sbom.state != CarriedSbom::State::Damaged) return true;
  // In the words of every other damaged file, which no catalogue translates.
  printError(damagedFileMessage(ownFileName(argv[0]), kSbomDamage));
  return false;
}

}  // namespace ryv
