#pragma once

#include <cstdint>

namespace ryv {

// Where installations unpack unless told otherwise: the first of these
// that has room and lets programs run. Hardened servers mount /tmp, often
// /var/tmp too, "noexec"; the last is the installer's own, made for root.
inline constexpr const char* kTempBases[] = {"/tmp", "/var/tmp", "/var/lib/ryv/tmp"};
inline constexpr const char* kOwnTempBase = "/var/lib/ryv/tmp";
// Blocks written besides the members: the temporary directory itself and
// the product file.
inline constexpr std::uint64_t kOwnBlocks = 2;

}  // namespace ryv
