#pragma once

#include <string>
#include <vector>

namespace ryv {

// What gpgv's status lines ("--status-fd") say about a signature.
struct GpgvStatus {
  bool good = false;   // GOODSIG
  bool valid = false;  // VALIDSIG
  bool bad = false;    // BADSIG
  bool noKey = false;  // ERRSIG or NO_PUBKEY
  // The key of GOODSIG or BADSIG, else of the first ERRSIG or NO_PUBKEY.
  std::string key;
  // The user id GOODSIG or BADSIG names.
  std::string signer;
  // VALIDSIG's fingerprints: of the signing key, then of its primary key.
  std::vector<std::string> fingerprints;
};

// Reads the "[GNUPG:] " lines of gpgv's output; other lines and keywords
// (EXPSIG, an expired signature, among them) change nothing.
GpgvStatus parseGpgvStatus(const std::string& output);

}  // namespace ryv
