// The software bill of materials the installer carries: --sbom, and what
// --info tells of it. With trusted keys nothing of it is shown before the
// vendor's signature holds.
#include "InstallerText.h"
#include "app/RootInstaller.h"
#include "console/ReservedStdout.h"
#include "ryvpal/ShownText.h"

namespace ryv {

SbomView RootInstaller::informationSbom(const SignatureState& signature) const {
  SbomView view;
  if (recordedSbomDigest.empty()) return view;
  bool vouched = signature.kind == SignatureState::Kind::Verified ||
                 signature.kind == SignatureState::Kind::NotChecked;
  // Unsigned counts as vouched for where the run would accept it.
  if (signature.kind == SignatureState::Kind::Unsigned)
    vouched = options.allowUnsigned || !signature.keysGiven;
  if (!vouched) {
    view.state = SbomView::State::Withheld;
    return view;
  }
  const CarriedSbom sbom = carriedSbom();
  if (sbom.state == CarriedSbom::State::Damaged) {
    view.state = SbomView::State::Damaged;
    return view;
  }
  view.state = SbomView::State::Shown;
  std::string why;
  view.summary = summarizeSbom(sbom.text, why);
  return view;
}

std::string RootInstaller::sbomInformation(const SbomView& view) const {
  switch (view.state) {
    case SbomView::State::None:
      return installerText("none");
    case SbomView::State::Withheld:
      return installerText("carried, not shown while the signature does not hold");
    case SbomView::State::Damaged:
      return installerText("damaged, it differs from the digest its package header records");
    case SbomView::State::Shown:
      break;
  }
  if (!view.summary) return installerText("carried, of an unknown format");
  // The document's own strings, which the vendor's signature may not cover.
  return installerFormat("%1$s %2$s, %3$llu components", shownValue(view.summary->format).c_str(),
                         shownValue(view.summary->specVersion).c_str(),
                         static_cast<unsigned long long>(view.summary->components));
}

bool RootInstaller::printSbom() {
  if (!checkVendorSignature()) return false;
  const CarriedSbom sbom = carriedSbom();
  if (sbom.state == CarriedSbom::State::None) {
    printError(installerText("The installer carries no software bill of materials."));
    return false;
  }
  if (!sbomIntact(sbom)) return false;
  reservedOut_->write(sbom.text);
  return true;
}

}  // namespace ryv
