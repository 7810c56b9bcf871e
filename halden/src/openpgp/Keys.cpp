#include "openpgp/Keys.h"

#include <optional>

#include "openpgp/Packets.h"
#include "openpgp/Sha1.h"
#include "openpgp/Signature.h"
#include "product/Sha256.h"
#include "ryvpal/Strings.h"

namespace ryv::openpgp {

namespace {

// A keybox starts with its header blob: a length, type 1, version 1, two
// bytes of flags and the magic "KBXf".
bool isKeybox(std::string_view bytes) {
  return bytes.size() >= 12 && bytes[4] == 1 && bytes.substr(8, 4) == "KBXf";
}

// The key a public key packet body describes, without what its signatures
// add; nothing for versions other than 4 and 6.
std::optional<PublicKey> readKeyPacket(std::string_view body) {
  if (body.size() < 6) return std::nullopt;
  const int version = static_cast<unsigned char>(body[0]);
  PublicKey key;
  key.created = static_cast<std::int64_t>(bigEndian(body, 1, 4));
  if (version == 4) {
    // SHA-1 of 0x99, the body's length in two bytes and the body.
    std::string framed = {'\x99', static_cast<char>(body.size() >> 8),
                          static_cast<char>(body.size() & 0xff)};
    framed.append(body);
    const auto digest = sha1(framed.data(), framed.size());
    key.fingerprint = hexDump(digest.data(), digest.size(), true);
    key.keyId = key.fingerprint.substr(24);
  } else if (version == 6) {
    // SHA-256 of 0x9b, the body's length in four bytes and the body.
    std::string framed = {'\x9b'};
    for (int shift = 24; shift >= 0; shift -= 8)
      framed.push_back(static_cast<char>((body.size() >> shift) & 0xff));
    framed.append(body);
    Sha256 hash;
    hash.update(framed.data(), framed.size());
    const auto digest = hash.finish();
    key.fingerprint = hexDump(digest.data(), digest.size(), true);
    key.keyId = key.fingerprint.substr(0, 16);
  } else {
    return std::nullopt;
  }
  return key;
}

// Whether the signature `facts` was made by `key` itself (or names no
// issuer, which only a self-signature may omit).
bool madeBy(const SignatureFacts& facts, const PublicKey& key) {
  if (!facts.issuerFingerprint.empty()) return facts.issuerFingerprint == key.fingerprint;
  return facts.issuerKeyId.empty() || facts.issuerKeyId == key.keyId;
}

// The newest self-signature's lifetime wins; revocations count from anyone
// the keyring carries them for: a key said to be revoked is not used.
struct KeyState {
  PublicKey key;
  std::int64_t newestSelfSignature = -1;
  bool primary = false;
};

void applySignature(const SignatureFacts& facts, KeyState& state, const PublicKey& primary) {
  const bool onPrimary = state.primary;
  if ((onPrimary && facts.type == kKeyRevocation) ||
      (!onPrimary && facts.type == kSubkeyRevocation)) {
    state.key.revoked = true;
    return;
  }
  const bool selfSignature =
      onPrimary ? ((facts.type >= kFirstCertification && facts.type <= kLastCertification) ||
                   facts.type == kDirectKey)
                : facts.type == kSubkeyBinding;
  if (!selfSignature || !madeBy(facts, primary)) return;
  const std::int64_t created = facts.created.value_or(0);
  if (created < state.newestSelfSignature) return;
  state.newestSelfSignature = created;
  state.key.expires = facts.keyExpiresAfter == 0
                          ? 0
                          : state.key.created + static_cast<std::int64_t>(facts.keyExpiresAfter);
}

}  // namespace

KeyringForm readPublicKeys(std::string_view bytes, std::vector<PublicKey>& keys) {
  if (isKeybox(bytes)) return KeyringForm::Keybox;
  const auto packets = splitPackets(bytes);
  if (!packets || packets->front().tag != kPublicKeyTag) return KeyringForm::Other;
  std::vector<KeyState> read;
  std::size_t primaryAt = 0;
  for (const Packet& packet : *packets) {
    if (packet.tag == kPublicKeyTag || packet.tag == kPublicSubkeyTag) {
      const std::optional<PublicKey> key = readKeyPacket(packet.body);
      if (!key) return KeyringForm::Other;
      KeyState state{*key, -1, packet.tag == kPublicKeyTag};
      if (state.primary) primaryAt = read.size();
      read.push_back(state);
    } else if (packet.tag == kUserIdTag) {
      KeyState& primary = read[primaryAt];
      if (primary.key.userId.empty()) primary.key.userId = std::string(packet.body);
    } else if (packet.tag == kSignatureTag) {
      const std::optional<SignatureFacts> facts = readSignature(packet.body);
      if (facts) applySignature(*facts, read.back(), read[primaryAt].key);
    }
  }
  // A subkey is as revoked and as expired as its primary key too.
  for (KeyState& state : read) {
    if (state.primary) primaryAt = static_cast<std::size_t>(&state - read.data());
    const PublicKey& primary = read[primaryAt].key;
    state.key.primaryFingerprint = primary.fingerprint;
    state.key.userId = primary.userId;
    if (!state.primary) {
      state.key.revoked = state.key.revoked || primary.revoked;
      if (primary.expires != 0 && (state.key.expires == 0 || primary.expires < state.key.expires))
        state.key.expires = primary.expires;
    }
    keys.push_back(state.key);
  }
  return KeyringForm::PublicKeys;
}

const PublicKey* findKey(const std::vector<PublicKey>& keys, const std::string& fingerprint,
                         const std::string& keyId) {
  for (const PublicKey& key : keys) {
    if (!fingerprint.empty() ? key.fingerprint == fingerprint : key.keyId == keyId) return &key;
  }
  return nullptr;
}

}  // namespace ryv::openpgp
