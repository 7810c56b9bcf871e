#pragma once

#include <cstdint>

namespace ryv {

// The installation data an installer executable carries: the gzip tar
// archive linked into its data section, the SHA-256 digest recorded when it
// was built, and the code of the packaged product.
struct Payload {
  const unsigned char* tarData = nullptr;
  std::uint64_t tarSize = 0;
  const unsigned char* digest = nullptr;  // 32 bytes
  const char* productCode = "";
};

}  // namespace ryv
