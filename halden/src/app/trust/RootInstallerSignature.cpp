// The vendor's signature: checked with gpgv or sqv against the trusted keyrings
// before the payload's digest, by every process that goes on to unpack.
#include <ctime>
#include <iostream>

#include "InstallerText.h"
#include "app/RootInstaller.h"
#include "app/trust/SignatureCheck.h"
#include "product/CalendarDate.h"
#include "ryvpal/Exception.h"
#include "ryvpal/FailureCause.h"
#include "ryvpal/ShownText.h"

namespace ryv {

// For display only: an exception becomes a Refused state instead of escaping, so showing the
// installer's information never fails on the signature.
SignatureState RootInstaller::informationSignature() const {
  try {
    return checkOwnSignature(trustedKeyrings(givenKeyrings_));
  } catch (const Exception&) {
    SignatureState state;
    state.kind = SignatureState::Kind::Refused;
    state.reason = installerText("not checked, an error occurred");
    return state;
  }
}

// Each kind gives one line; Refused leaves the switch and is shown with its reason at the end.
std::string RootInstaller::signatureInformation(const SignatureState& state) const {
  switch (state.kind) {
    case SignatureState::Kind::Unsigned:
      return installerText("unsigned");
    case SignatureState::Kind::NotChecked:
      return installerText("signed, no trusted keys to check it");
    case SignatureState::Kind::Verified: {
      std::string line =
          installerFormat("signed by key %s (%s), verified", state.fingerprint.c_str(),
                          shownValue(state.signer).c_str());
      // A verified signature with an expiry date is measured against the current time, so the same
      // installer reads "valid until" one day and "expired on" a later day.
      if (!state.expires.empty()) {
        line += ", " + (expiredAt(state.expires, std::time(nullptr))
                            ? installerFormat("expired on %s", state.expires.c_str())
                            : installerFormat("valid until %s", state.expires.c_str()));
      }
      return line;
    }
    case SignatureState::Kind::Refused:
      break;
  }
  return installerFormat("refused: %s", state.reason.c_str());
}

// Stores the verdict in signatureState for the rest of the run and returns false when the run must
// not go on; the step line is printed only with a verdict of succeeded or failed, never before an
// unsigned or unchecked warning.
bool RootInstaller::checkVendorSignature() {
  const char* const step = installerText("Checking the vendor's signature... ");
  // The step, failed, and why.
  const auto refuse = [&](const std::string& reason) {
    std::cout << step << std::flush;
    printFailed();
    printError(reason);
    return false;
  };
  SignatureState& state = signatureState;
  // Reset first, so that if the check throws, nothing from an earlier call survives in the shared
  // state.
  state = SignatureState{};
  try {
    state = checkOwnSignature(trustedKeyrings(givenKeyrings_));
  } catch (const Exception& e) {
    // A signature that cannot be checked does not hold.
    state.kind = SignatureState::Kind::Refused;
    // When stepStopped reports that the run was asked to stop, the exception is shown as an
    // interruption rather than as a failure with a cause.
    if (stepStopped(false)) return refuse(installerText("The check was interrupted."));
    const FailureCause cause = causeOf(e);
    // Its false result is not returned yet: the full report of the exception is printed after the
    // short reason.
    refuse(cause.path.empty()
               ? installerText("The signature could not be checked.")
               : installerFormat("The signature could not be checked: '%s': %s.",
                                 shownName(cause.path).c_str(), cause.reason.c_str()));
    printError(fullReport(e));
    return false;
  }
  // gpgv or sha256sum was stopped: its verdict is none.
  if (state.kind == SignatureState::Kind::Refused && stepStopped(false)) {
    state.kind = SignatureState::Kind::Refused;
    return refuse(installerText("The check was interrupted."));
  }
  switch (state.kind) {
    case SignatureState::Kind::Unsigned:
      // Neither a signature nor trusted keys: nothing to check or say.
      if (!state.keysGiven) return true;
      if (!options.allowUnsigned) {
        return refuse(
            installerText("The installer carries no signature, but trusted keys are given. "
                          "Give --allow-unsigned to accept it anyway."));
      }
      printWarning(
          installerText("The installer carries no signature; it is accepted as "
                        "--allow-unsigned asks."));
      return true;
    case SignatureState::Kind::NotChecked:
      printWarning(
          installerText("The installer is signed, but no trusted keys are given: its "
                        "authenticity was not checked."));
      return true;
    case SignatureState::Kind::Verified:
      // An expired signature is refused unless --allow-expired is given, in which case it only
      // warns and then still reports success with the signing key.
      if (!state.expires.empty() && expiredAt(state.expires, std::time(nullptr))) {
        if (!options.allowExpired) {
          return refuse(installerFormat(
              "The installer's signature expired on %s. Ask the vendor for a current installer.",
              state.expires.c_str()));
        }
        printWarning(installerFormat(
            "The installer's signature expired on %s; it is accepted as --allow-expired asks.",
            state.expires.c_str()));
      }
      std::cout << step << std::flush;
      printSucceeded();
      std::cout << installerFormat("Signed by key %s (%s)", state.fingerprint.c_str(),
                                   shownValue(state.signer).c_str())
                << '\n';
      return true;
    case SignatureState::Kind::Refused:
      break;
  }
  // A Refused state reaches here with the reason checkOwnSignature gave.
  return refuse(state.reason);
}

}  // namespace ryv
