#pragma once

#include <optional>
#include <string>

namespace ryv::openpgp {

// The bytes of the first ASCII-armored block ("-----BEGIN PGP ...-----")
// in `text`: its armor headers skipped, its base64 lines decoded up to the
// checksum line or the end line. Nothing when `text` holds no such block or
// its lines are no base64.
std::optional<std::string> dearmor(const std::string& text);

}  // namespace ryv::openpgp
