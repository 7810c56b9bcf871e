#pragma once

#include <array>
#include <cstddef>

namespace ryv::openpgp {

// The SHA-1 of `size` bytes at `data`. Only for what OpenPGP names by it,
// version 4 key fingerprints: nothing here trusts SHA-1 for integrity.
std::array<unsigned char, 20> sha1(const void* data, std::size_t size);

}  // namespace ryv::openpgp
