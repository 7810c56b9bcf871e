#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ryv::openpgp {

// Signature types the installer tells apart.
enum SignatureType : int {
  kBinaryDocument = 0x00,
  kFirstCertification = 0x10,  // 0x10 to 0x13: a user ID certified
  kLastCertification = 0x13,
  kSubkeyBinding = 0x18,
  kDirectKey = 0x1f,
  kKeyRevocation = 0x20,
  kSubkeyRevocation = 0x28,
};

// What a signature packet says of itself, as written: nothing here is
// verified, so that it may only add reasons to refuse, never accept.
struct SignatureFacts {
  int version = 0;
  int type = 0;
  int hashAlgorithm = 0;
  // Seconds since the epoch; nothing when the packet does not say.
  std::optional<std::int64_t> created;
  // Upper-case hex; empty where the packet does not name them.
  std::string issuerFingerprint;
  std::string issuerKeyId;
  // The key's lifetime a self-signature gives, in seconds from the key's
  // creation; 0 when it gives none (the key does not expire).
  std::uint64_t keyExpiresAfter = 0;
};

// The facts of the signature packet `body` (versions 3, 4 and 6); nothing
// when it cannot be read.
std::optional<SignatureFacts> readSignature(std::string_view body);

// The facts of the one signature of a detached signature, armored or not;
// nothing when it holds no signature packet or more than one.
std::optional<SignatureFacts> readDetachedSignature(const std::string& signature);

// Whether `hashAlgorithm` is one no signature is trusted with any more
// (MD5, SHA-1, RIPEMD-160), and its name.
bool weakHash(int hashAlgorithm);
std::string hashName(int hashAlgorithm);

}  // namespace ryv::openpgp
