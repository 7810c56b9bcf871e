/*
 * Judges a vendor signature in two stages around the run of gpgv or sqv. readTrustedKeys accepts a
 * keyring only when it holds OpenPGP public keys; judgeBeforeChecking finds the signing key among
 * the trusted keys and refuses weak hashes, future dates, revoked and expired keys;
 * judgeToolVerdict demands that the tool's acceptance name that same key. Each returns nothing
 * when the signature passes, else a Refusal carrying the message to show. judgeBeforeChecking must
 * come first, as it sets the signer that judgeToolVerdict takes.
 */
#include "app/trust/SignaturePolicy.h"

#include <algorithm>

#include "InstallerText.h"
#include "product/CalendarDate.h"
#include "ryvpal/ShownText.h"

namespace ryv {

namespace {

// "YYYY-MM-DD HH:MM UTC".
std::string utcMinute(std::time_t when) {
  std::tm parts{};
  ::gmtime_r(&when, &parts);
  // "YYYY-MM-DD HH:MM UTC" is 20 characters plus the terminator for a four-digit year, well inside
  // 32.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
  return text;
}

}  // namespace

MaybeRefusal readTrustedKeys(const std::string& path, const std::string& contents,
                             std::vector<openpgp::PublicKey>& keys) {
  // The keys read are appended to `keys`; a keybox is refused with advice on exporting it instead.
  switch (openpgp::readPublicKeys(contents, keys)) {
    case openpgp::KeyringForm::PublicKeys:
      return std::nullopt;
    case openpgp::KeyringForm::Keybox:
      return Refusal{installerFormat(
          "The keyring '%s' is a GnuPG keybox, which not every signature checker reads: export "
          "its keys with 'gpg --export' into a keyring of OpenPGP public keys.",
          shownName(path).c_str())};
    case openpgp::KeyringForm::Other:
      break;
  }
  return Refusal{installerFormat(
      "The keyring '%s' holds no OpenPGP public keys; a keyring is what 'gpg --export' writes.",
      shownName(path).c_str())};
}

MaybeRefusal judgeBeforeChecking(const openpgp::SignatureFacts& facts,
                                 const std::vector<openpgp::PublicKey>& keys, std::time_t now,
                                 const openpgp::PublicKey*& signer) {
  signer = openpgp::findKey(keys, facts.issuerFingerprint, facts.issuerKeyId);
  if (!signer) {
    // The fingerprint names the key when the signature carries one, else the key id, else "?".
    const std::string& named =
        facts.issuerFingerprint.empty() ? facts.issuerKeyId : facts.issuerFingerprint;
    return Refusal{
        installerFormat("The installer is signed by key %s, which is none of the trusted keys.",
                        named.empty() ? "?" : shownValue(named).c_str())};
  }
  const char* const key = signer->primaryFingerprint.c_str();
  if (openpgp::weakHash(facts.hashAlgorithm)) {
    return Refusal{installerFormat(
        "The signature by key %1$s was made with %2$s, which is not trusted any more.", key,
        openpgp::hashName(facts.hashAlgorithm).c_str())};
  }
  // The kClockSkew allowance lets a signature created slightly ahead of this clock pass; only one
  // later than now plus kClockSkew is refused.
  if (facts.created && *facts.created > now + kClockSkew) {
    return Refusal{installerFormat(
        "The signature by key %1$s is dated %2$s, in the future by this machine's clock.", key,
        utcMinute(static_cast<std::time_t>(*facts.created)).c_str())};
  }
  if (signer->revoked) {
    return Refusal{installerFormat("The key %s that signed the installer has been revoked.", key)};
  }
  // An expiry of 0 means the key never expires; a key whose expiry equals now already counts as
  // expired.
  if (signer->expires != 0 && signer->expires <= now) {
    return Refusal{installerFormat("The key %1$s that signed the installer expired on %2$s.", key,
                                   utcDay(static_cast<std::time_t>(signer->expires)).c_str())};
  }
  return std::nullopt;
}

MaybeRefusal judgeToolVerdict(const ToolVerdict& verdict, const openpgp::PublicKey& signer) {
  const char* const key = signer.primaryFingerprint.c_str();
  if (verdict.accepted) {
    const auto& named = verdict.fingerprints;
    // Either the signing key's own fingerprint or its primary key's counts, since the tool may
    // report both.
    if (std::find(named.begin(), named.end(), signer.fingerprint) != named.end() ||
        std::find(named.begin(), named.end(), signer.primaryFingerprint) != named.end())
      return std::nullopt;
    return Refusal{
        installerFormat("'%1$s' accepted the signature, but named no key of the trusted keyrings.",
                        verdict.tool.c_str())};
  }
  // A bad signature is reported apart from other rejections, as the key was found but the bytes do
  // not match.
  if (verdict.badSignature) {
    return Refusal{installerFormat(
        "The signature by key %s does not match the signed statement: the signature or the "
        "statement was changed.",
        key)};
  }
  return Refusal{installerFormat("'%1$s' did not accept the signature by key %2$s: %3$s",
                                 verdict.tool.c_str(), key,
                                 shownValue(verdict.firstLine, 200).c_str())};
}

}  // namespace ryv
