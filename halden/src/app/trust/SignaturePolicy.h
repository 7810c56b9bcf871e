#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "app/Refusal.h"
#include "app/trust/SignatureTool.h"
#include "openpgp/Keys.h"
#include "openpgp/Signature.h"

namespace ryv {

// One policy for the vendor's signature, whichever tool verifies it: gpgv
// and sqv differ by themselves (gpgv accepts SHA-1 and signatures dated in
// the future, sqv a key that expired after signing), so what the signature
// and the keyrings say of themselves is judged here, before the tool runs,
// and the tool's success counts only with a trusted key's fingerprint.

// A signature dated this many seconds ahead of the clock is still taken
// (clocks differ; sqv allows as much).
constexpr std::time_t kClockSkew = 30 * 60;

// Why the keyring `path` with the bytes `contents` cannot be used (a
// keybox, or no OpenPGP public keys); its keys are appended to `keys`.
MaybeRefusal readTrustedKeys(const std::string& path, const std::string& contents,
                             std::vector<openpgp::PublicKey>& keys);

// The key of `keys` that made the signature `facts` describes, in
// `signer`, or why the signature is refused before any tool looks at it:
// a key none of the keyrings hold, a weak hash, a date ahead of `now`, a
// revoked key, a key expired by `now`.
MaybeRefusal judgeBeforeChecking(const openpgp::SignatureFacts& facts,
                                 const std::vector<openpgp::PublicKey>& keys, std::time_t now,
                                 const openpgp::PublicKey*& signer);

// Why the tool's verdict does not accept the signature of `signer`.
MaybeRefusal judgeToolVerdict(const ToolVerdict& verdict, const openpgp::PublicKey& signer);

}  // namespace ryv
