/*
 * Turns gpgv's status output into a GpgvStatus: each line starting with "[GNUPG:] " is split into
 * a keyword, its first argument and the rest, and only GOODSIG, BADSIG, VALIDSIG, ERRSIG and
 * NO_PUBKEY change the result. A later GOODSIG or BADSIG overwrites the key and signer an earlier
 * line set.
 */
#include "app/trust/GpgvStatus.h"

#include <sstream>

namespace ryv {

namespace {

constexpr const char* kStatusPrefix = "[GNUPG:] ";

}  // namespace

GpgvStatus parseGpgvStatus(const std::string& output) {
  GpgvStatus status;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(kStatusPrefix, 0) != 0) continue;
    std::istringstream words(line.substr(std::char_traits<char>::length(kStatusPrefix)));
    std::string keyword, key;
    words >> keyword >> key;
    std::string rest;
    std::getline(words, rest);
    // Only the one separating space is dropped, so a user id such as "A B <a@b>" keeps its inner
    // spaces.
    if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    if (keyword == "GOODSIG" || keyword == "BADSIG") {
      status.key = key;
      status.signer = rest;
      (keyword == "GOODSIG" ? status.good : status.bad) = true;
    } else if (keyword == "VALIDSIG") {
      status.valid = true;
      // <fingerprint> <day> <time> <expiry> <version> <reserved> <algorithm>
      // <hash> <class> <primary key fingerprint>
      status.fingerprints.push_back(key);
      std::istringstream fields(rest);
      std::string field;
      // After the fingerprint, index 8 is the tenth word, the primary key's fingerprint; with
      // fewer fields only the signing key's fingerprint is kept.
      for (int i = 0; i < 9 && fields >> field; ++i) {
        if (i == 8) status.fingerprints.push_back(field);
      }
    } else if (keyword == "ERRSIG" || keyword == "NO_PUBKEY") {
      status.noKey = true;
      if (status.key.empty()) status.key = key;
    }
  }
  return status;
}

}  // namespace ryv
