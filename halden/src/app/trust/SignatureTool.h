#pragma once

#include <string>
#include <vector>

#include "product/InstallerStatement.h"

namespace ryv {

// What the tool that verified a signature said of it.
struct ToolVerdict {
  // "gpgv" or "sqv"; empty when neither was found.
  std::string tool;
  // The tool's success with a good signature: with gpgv, exit 0, GOODSIG and
  // VALIDSIG (an expired or revoked key is no success); with sqv, exit 0.
  bool accepted = false;
  // gpgv found that the signature does not match what it signs (BADSIG).
  bool badSignature = false;
  // The keys the tool names as having made the good signature: gpgv's
  // VALIDSIG signing and primary key, the fingerprints sqv prints.
  std::vector<std::string> fingerprints;
  // The tool's own first line on why it did not accept the signature.
  std::string firstLine;
};

// Verifies `parts` with gpgv, or with sqv where gpgv is missing, against
// the keyrings `keyrings` (their bytes, written to private copies that the
// tool reads).
ToolVerdict runSignatureTool(const SignatureSection& parts,
                             const std::vector<std::string>& keyrings);

// The first line of a tool's error output that says something: gpgv's
// "Signature made" preamble and sqv's "Verifying signature:" headings are
// passed over; blanks around it are cut.
std::string firstToolLine(const std::string& errors);

}  // namespace ryv
