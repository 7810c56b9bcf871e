#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ryv::openpgp {

// A public key or subkey of a keyring, with what its own signatures say of
// it (not verified: these only add reasons to refuse).
struct PublicKey {
  // Upper-case hex (SHA-1 for version 4 keys, SHA-256 for version 6).
  std::string fingerprint;
  std::string keyId;
  std::int64_t created = 0;
  // When the key stops being valid, in seconds since the epoch; 0: never.
  std::int64_t expires = 0;
  bool revoked = false;
  // The fingerprint and first user ID of its primary key (its own for one).
  std::string primaryFingerprint;
  std::string userId;
};

// What a keyring file holds.
enum class KeyringForm {
  PublicKeys,  // OpenPGP public keys, as gpg --export writes them
  Keybox,      // GnuPG's own keybox format, which sqv cannot read
  Other,
};

// Reads the keys of `bytes` into `keys` (appended); what the file is.
KeyringForm readPublicKeys(std::string_view bytes, std::vector<PublicKey>& keys);

// The key of `keys` with this fingerprint, or failing that (a signature
// that names only a key id) this key id; nullptr when none has.
const PublicKey* findKey(const std::vector<PublicKey>& keys, const std::string& fingerprint,
                         const std::string& keyId);

}  // namespace ryv::openpgp
