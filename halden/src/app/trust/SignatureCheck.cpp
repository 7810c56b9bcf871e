#include "app/trust/SignatureCheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "InstallerText.h"
#include "app/privilege/AccountServed.h"
#include "app/trust/SignaturePolicy.h"
#include "app/trust/SignatureTool.h"
#include "app/trust/TrustRefusal.h"
#include "product/CalendarDate.h"
#include "ryvpal/Errors.h"
#include "ryvpal/ShownText.h"
#include "ryvpal/fs/Dir.h"
#include "ryvpal/fs/File.h"
#include "ryvpal/fs/Ops.h"
#include "ryvpal/fs/StreamFile.h"
#include "ryvpal/fs/Trust.h"
#include "ryvpal/proc/AccountFileAccess.h"

namespace ryv {

namespace {

// A state of `kind`, with the signing key's names where it is known.
SignatureState stateOf(SignatureState::Kind kind, std::string reason,
                       const openpgp::PublicKey* signer) {
  SignatureState state;
  state.kind = kind;
  state.reason = std::move(reason);
  if (signer) {
    state.key = signer->keyId;
    state.fingerprint = signer->primaryFingerprint;
    state.signer = signer->userId;
  }
  return state;
}

SignatureState refused(std::string reason, const openpgp::PublicKey* signer = nullptr) {
  return stateOf(SignatureState::Kind::Refused, std::move(reason), signer);
}

// Keyrings larger than this are no keyrings an administrator trusts.
constexpr std::size_t kMaxKeyringSize = 16 * 1024 * 1024;

// The verdict on `parts` under the one policy, with gpgv or sqv; Verified
// when a trusted key made a good signature.
SignatureState verify(const SignatureSection& parts, const std::vector<KeyringFile>& keyrings) {
  std::vector<openpgp::PublicKey> keys;
  std::vector<std::string> contents;
  for (const KeyringFile& keyring : keyrings) {
    if (MaybeRefusal refusal = readTrustedKeys(keyring.path, keyring.contents, keys))
      return refused(refusal->text);
    contents.push_back(keyring.contents);
  }
  const std::optional<openpgp::SignatureFacts> facts =
      openpgp::readDetachedSignature(parts.signature);
  if (!facts)
    return refused(installerText("The installer's signature section holds no signature."));
  const openpgp::PublicKey* signer = nullptr;
  if (MaybeRefusal refusal = judgeBeforeChecking(*facts, keys, std::time(nullptr), signer))
    return refused(refusal->text, signer);
  const ToolVerdict verdict = runSignatureTool(parts, contents);
  if (verdict.tool.empty()) {
    return refused(installerFormat(
        "Trusted keys are given, but neither '%1$s' nor '%2$s' was found: the signature cannot "
        "be checked. Install the package gpgv or sqv.",
        "gpgv", "sqv"));
  }
  if (MaybeRefusal refusal = judgeToolVerdict(verdict, *signer))
    return refused(refusal->text, signer);
  return stateOf(SignatureState::Kind::Verified, "", signer);
}

// The "*.gpg" entries of kTrustedKeyringDir in name order.
std::vector<std::string> trustedKeyringNames() {
  std::vector<std::string> names;
  try {
    fs::Dir dir(kTrustedKeyringDir);
    while (dir.nextEntry()) {
      const std::string name = dir.entryName();
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".gpg") == 0) names.push_back(name);
    }
  } catch (const Exception&) {
    // No such directory: no trusted keyring of the administrator.
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Reads the keyring `held` (an O_PATH descriptor, closed when the file could
// not be reached) named `keyring.path` into `keyring`.
MaybeRefusal readHeldKeyring(const fs::File& held, KeyringFile& keyring) {
  const std::string& path = keyring.path;
  keyring.contents.clear();
  const auto unreadable = [&] {
    return Refusal{
        installerFormat("The keyring '%s' is no readable file.", shownName(path).c_str())};
  };
  // Looked at before it is opened: a FIFO or device is never opened.
  if (!held.isOpen() || !fs::Info(held.fd()).isRegular()) return unreadable();
  fs::File file;
  try {
    file = fs::reopenRegular(held.fd());
  } catch (const Exception&) {
    return unreadable();
  }
  const fs::RegularRead read = fs::readOpenFile(file, kMaxKeyringSize, keyring.contents);
  if (read == fs::RegularRead::Absent) return unreadable();
  if (read == fs::RegularRead::Cut) {
    return Refusal{installerFormat("The keyring '%1$s' is larger than %2$zu bytes.",
                                   shownName(path).c_str(), kMaxKeyringSize)};
  }
  return std::nullopt;
}

}  // namespace

MaybeRefusal readKeyring(const std::string& path, KeyringFile& keyring) {
  keyring.path = path;
  // A root process that works for an account reads what that account may
  // read, nothing more: it must not tell what lies in root's files.
  std::optional<proc::AccountFileAccess> asAccount;
  try {
    if (const std::optional<uid_t> account = accountServed()) asAccount.emplace(*account);
  } catch (const Exception&) {
    return Refusal{
        installerFormat("The keyring '%s' is no readable file.", shownName(path).c_str())};
  }
  const fs::File held(::open(path.c_str(), O_PATH | O_CLOEXEC));
  return readHeldKeyring(held, keyring);
}

bool administratorKeysGiven() {
  return !trustedKeyringNames().empty();
}

TrustedKeyrings trustedKeyrings(const std::vector<KeyringFile>& given) {
  TrustedKeyrings keyrings;
  // Every entry counts: one passed over could be the only keyring, and the
  // run would then take an unsigned installer for one that needs no check.
  for (const std::string& name : trustedKeyringNames()) {
    const std::string path = std::string(kTrustedKeyringDir) + "/" + name;
    // A keyring another account could change, or reach through a link,
    // would let it choose the trusted keys. What the walk held is read.
    fs::TrustedPlace place =
        fs::holdTrusted(path, fs::TrustRule::ofAccountOrRoot(::geteuid()));
    MaybeRefusal refusal;
    KeyringFile keyring;
    keyring.path = path;
    if (place.refused) {
      refusal = trustRefusal(path, place.refused, [&](const char* where) {
        return installerFormat(
            "The trusted keyring '%s' cannot be relied on: '%s' can be changed by another "
            "account. Make it root's and writable by root alone.",
            shownName(path).c_str(), where);
      });
    } else if (!(refusal = readHeldKeyring(place.file, keyring))) {
      keyrings.files.push_back(std::move(keyring));
    }
    if (refusal && !keyrings.unsafe) keyrings.unsafe = refusal;
  }
  keyrings.files.insert(keyrings.files.end(), given.begin(), given.end());
  return keyrings;
}

SignatureState checkSignature(const std::optional<std::string>& section, InstallerStatement own,
                              const TrustedKeyrings& keyrings, const LateDigests& late) {
  if (keyrings.unsafe) return refused(keyrings.unsafe->text);
  if (!section) {
    SignatureState state;
    state.keysGiven = !keyrings.files.empty();
    return state;
  }
  if (keyrings.files.empty()) {
    SignatureState state;
    state.kind = SignatureState::Kind::NotChecked;
    return state;
  }
  SignatureSection parts;
  if (!splitSignatureSection(*section, parts))
    return refused(installerText("The installer's signature section holds no signature."));
  SignatureState state = verify(parts, keyrings.files);
  if (state.kind != SignatureState::Kind::Verified) return state;
  own.headerDigest = late.header();
  // The vendor's expiry date is part of what it signed: it is taken over
  // and must be a day.
  own.expires = statementField(parts.statement, "expires");
  if (!own.expires.empty() && !isCalendarDate(own.expires)) {
    return refused(installerFormat("The signed expiry date '%s' is no day written YYYY-MM-DD.",
                                   shownName(own.expires).c_str()));
  }

  // The header, which says where the catalogues end, is compared first:
  // nothing is computed from a header the signature does not bind. The two
  // digests still to compute stand in as signed meanwhile.
  InstallerStatement bound = own;
  bound.catalogueDigest = statementField(parts.statement, "catalogue-sha256");
  bound.executableDigest = statementField(parts.statement, "executable-sha256");
  std::string differs = firstDifference(parts.statement, bound.text());
  if (differs.empty()) {
    own.executableDigest = late.executable();
    own.catalogueDigest = late.catalogues();
    differs = firstDifference(parts.statement, own.text());
  }
  state.expires = own.expires;
  if (!differs.empty()) {
    state.kind = SignatureState::Kind::Refused;
    state.reason = installerFormat(
        "The signature by key %s is good, but it was made for another installer: its '%s' "
        "differs.",
        state.fingerprint.c_str(), differs.c_str());
  }
  return state;
}

}  // namespace ryv
