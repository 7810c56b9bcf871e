#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Refusal.h"
#include "product/InstallerStatement.h"

namespace ryv {

// The directory whose "*.gpg" keyrings an administrator trusts.
constexpr const char* kTrustedKeyringDir = "/etc/ryv/trusted.d";

// A keyring as read, once, from its file: the signature tool reads these bytes, never the
// file again, which could have been swapped meanwhile.
struct KeyringFile {
  std::string path;
  std::string contents;
};

// Reads the keyring `path` through one descriptor, looked at before it is
// opened, so that a FIFO or device is never opened; why not when it is no
// regular, readable file of a keyring's size. A root process that works for
// an account reads it with the account's file identity.
MaybeRefusal readKeyring(const std::string& path, KeyringFile& keyring);

// Whether the administrator's directory kTrustedKeyringDir holds keyrings.
bool administratorKeysGiven();

// The keyrings whose keys an installer's signature is checked against.
struct TrustedKeyrings {
  // The "*.gpg" files of kTrustedKeyringDir in name order, then the given
  // ones.
  std::vector<KeyringFile> files;
  // Why the administrator's keyrings cannot be relied on (one could be
  // changed by another account, or is no regular file); nothing when they
  // can. Such keys are no keys at all: every check is then refused, not
  // passed as unchecked.
  MaybeRefusal unsafe;
};

TrustedKeyrings trustedKeyrings(const std::vector<KeyringFile>& given);

// The state of an installer's vendor signature.
struct SignatureState {
  enum class Kind {
    Unsigned,    // the installer carries no signature
    NotChecked,  // signed, but no trusted keyring to check it with
    Verified,    // a trusted key signed this installer's statement
    Refused,     // a signature that does not hold; `reason` says why
  };
  Kind kind = Kind::Unsigned;
  // The signing key's long id, its primary key's fingerprint and first
  // user ID, as the trusted keyrings give them.
  std::string key;
  std::string fingerprint;
  std::string signer;
  std::string reason;
  // The last day (UTC, "YYYY-MM-DD") a verified signature vouches for the
  // installer; empty when it does not expire.
  std::string expires;
  // Unsigned: whether trusted keys were given, so that the run needs
  // --allow-unsigned to go on.
  bool keysGiven = false;
};

// Digests of the installer that are computed only once the signature tool accepted its
// signature, nothing before: of its package header, compared first, then of
// its signed image and of its catalogues, which the header locates.
struct LateDigests {
  std::function<std::string()> header;
  std::function<std::string()> executable;
  std::function<std::string()> catalogues;
};

// Checks the installer's signature section `section` (none: unsigned) with
// gpgv or sqv against `keyrings` under one policy (SignaturePolicy.h): the
// tool must accept the signature with one of their keys, and the signed statement must be `own`
// with the digests `late` gives. Unsafe keyrings refuse it, signed or not.
SignatureState checkSignature(const std::optional<std::string>& section, InstallerStatement own,
                              const TrustedKeyrings& keyrings, const LateDigests& late);

}  // namespace ryv
