/*
 * Reads the facts a signature packet states about itself, without verifying them: version, type,
 * hash algorithm, creation time, issuer and key lifetime. For version 3 these come from fixed
 * fields, and for versions 4 and 6 from subpacket areas. readDetachedSignature dearmors text when
 * needed, requires exactly one signature packet and passes it to readSignature. weakHash and
 * hashName then describe the hash algorithm it names. Any length or layout that does not fit gives
 * nothing.
 */
#include "openpgp/Signature.h"

#include "openpgp/Armor.h"
#include "openpgp/Packets.h"
#include "ryvpal/Strings.h"

namespace ryv::openpgp {

namespace {

enum SubpacketType : int {
  kCreationTime = 2,
  kKeyExpirationTime = 9,
  kIssuerKeyId = 16,
  kIssuerFingerprint = 33,
};

std::string upperHex(std::string_view bytes) {
  return hexDump(bytes.data(), bytes.size(), true);
}

// Takes what `area` says into `facts`; `hashed` areas alone are bound by
// the signature, so times and lifetimes count only from them.
bool readArea(std::string_view area, bool hashed, SignatureFacts& facts) {
  const auto subpackets = splitSubpackets(area);
  if (!subpackets) return false;
  for (const Subpacket& s : *subpackets) {
    if (s.type == kCreationTime && hashed && s.data.size() == 4) {
      facts.created = static_cast<std::int64_t>(bigEndian(s.data, 0, 4));
    } else if (s.type == kKeyExpirationTime && hashed && s.data.size() == 4) {
      facts.keyExpiresAfter = bigEndian(s.data, 0, 4);
    } else if (s.type == kIssuerKeyId && s.data.size() == 8) {
      // Issuer subpackets are taken from either area, since they only name a key; the first one
      // seen is kept.
      if (facts.issuerKeyId.empty()) facts.issuerKeyId = upperHex(s.data);
    } else if (s.type == kIssuerFingerprint && s.data.size() > 1) {
      // The first byte of the fingerprint subpacket is the key version, so the hex covers only the
      // bytes after it.
      if (facts.issuerFingerprint.empty()) facts.issuerFingerprint = upperHex(s.data.substr(1));
    }
  }
  return true;
}

}  // namespace

std::optional<SignatureFacts> readSignature(std::string_view body) {
  SignatureFacts facts;
  if (body.empty()) return std::nullopt;
  facts.version = static_cast<unsigned char>(body[0]);
  if (facts.version == 3) {
    // Version, 5 (the hashed length), type, creation time, key id, algorithms.
    if (body.size() < 19 || body[1] != 5) return std::nullopt;
    facts.type = static_cast<unsigned char>(body[2]);
    facts.created = static_cast<std::int64_t>(bigEndian(body, 3, 4));
    facts.issuerKeyId = upperHex(body.substr(7, 8));
    // The hash algorithm byte follows the public-key algorithm byte at offset 15.
    facts.hashAlgorithm = static_cast<unsigned char>(body[16]);
    return facts;
  }
  if (facts.version != 4 && facts.version != 6) return std::nullopt;
  // Versions 4 and 6 differ here only in the width of each area's length field: two bytes or four.
  const std::size_t lengthSize = facts.version == 4 ? 2 : 4;
  // The version, type, public-key algorithm and hash algorithm bytes, plus the hashed area's
  // length field, must all be present.
  if (body.size() < 4 + lengthSize) return std::nullopt;
  facts.type = static_cast<unsigned char>(body[1]);
  facts.hashAlgorithm = static_cast<unsigned char>(body[3]);
  std::size_t at = 4;
  // The hashed area comes first in the packet, so its issuer subpackets win over unhashed ones.
  for (const bool hashed : {true, false}) {
    if (body.size() - at < lengthSize) return std::nullopt;
    const std::uint64_t length = bigEndian(body, at, lengthSize);
    at += lengthSize;
    // Each length is checked against the bytes that remain, so an area can never run past the
    // body.
    if (length > body.size() - at) return std::nullopt;
    if (!readArea(body.substr(at, length), hashed, facts)) return std::nullopt;
    at += length;
  }
  // A version 4 fingerprint ends with the key id.
  if (facts.issuerKeyId.empty() && facts.issuerFingerprint.size() == 40)
    facts.issuerKeyId = facts.issuerFingerprint.substr(24);
  return facts;
}

std::optional<SignatureFacts> readDetachedSignature(const std::string& signature) {
  const std::optional<std::string> bytes =
      signature.rfind("-----BEGIN PGP ", 0) == 0 ? dearmor(signature) : signature;
  if (!bytes) return std::nullopt;
  const auto packets = splitPackets(*bytes);
  if (!packets || packets->size() != 1 || packets->front().tag != kSignatureTag)
    return std::nullopt;
  return readSignature(packets->front().body);
}

bool weakHash(int hashAlgorithm) {
  // Ids 1 to 3 are the ones hashName calls MD5, SHA-1 and RIPEMD-160.
  return hashAlgorithm >= 1 && hashAlgorithm <= 3;
}

std::string hashName(int hashAlgorithm) {
  switch (hashAlgorithm) {
    case 1:
      return "MD5";
    case 2:
      return "SHA-1";
    case 3:
      return "RIPEMD-160";
    case 8:
      return "SHA-256";
    case 9:
      return "SHA-384";
    case 10:
      return "SHA-512";
    case 11:
      return "SHA-224";
    case 12:
      return "SHA3-256";
    case 14:
      return "SHA3-512";
  }
  // Unlisted ids get a generic name; for example, 7 gives "hash algorithm 7".
  return "hash algorithm " + std::to_string(hashAlgorithm);
}

}  // namespace ryv::openpgp
