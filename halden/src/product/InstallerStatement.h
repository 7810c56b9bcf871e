#pragma once

#include <cstdint>
#include <string>

namespace ryv {

// What a vendor's signature binds, in the form that is signed: the product,
// the payload (its recorded SHA-256 digest and size; where it lies does not
// matter, as sections attached later move it), the
// catalogues (the SHA-256 digest of the inflated tar stream up to their
// end, which the language set-up checks before it shows a text of them),
// the package header (the SHA-256 digest of its section) and the runtime
// (the SHA-256 digest of its signed image), and, where the vendor gave one,
// the last day (UTC) the signature vouches for the installer.
struct InstallerStatement {
  std::string product;
  std::string payloadDigest;  // hexadecimal
  std::uint64_t payloadSize = 0;
  std::string catalogueDigest;   // hexadecimal
  std::string headerDigest;      // hexadecimal
  std::string executableDigest;  // hexadecimal
  // "YYYY-MM-DD"; empty when the signature does not expire.
  std::string expires;

  // "RYV installer statement 3" (4 with an expiry date), then a
  // "<field> <value>" line per field.
  std::string text() const;
};

// The first field whose line differs between two statement texts (the
// first line counts as "form"); empty when they are equal.
std::string firstDifference(const std::string& statement, const std::string& other);

// The value of `field` in a statement text; empty when it has none.
std::string statementField(const std::string& statement, const std::string& field);

// The contents of the signature section: the statement text, then the
// ASCII-armored detached signature over it.
struct SignatureSection {
  std::string statement;
  std::string signature;
};

// Splits the section's text; false when it holds no armored signature.
bool splitSignatureSection(const std::string& section, SignatureSection& parts);

}  // namespace ryv
