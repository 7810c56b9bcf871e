#pragma once

#include <cstdint>

#include "product/UnpackedSize.h"

namespace ryv {

// The installation data an installer executable carries: the gzip tar
// archive linked into its data section, the SHA-256 digest recorded when it
// was built, the code of the packaged product, how many bytes of the
// uncompressed tar stream come before the first member after the catalogues,
// the room its members take unpacked, and the languages of the catalogues
// ("de:fr").
struct Payload {
  const unsigned char* tarData = nullptr;
  std::uint64_t tarSize = 0;
  const unsigned char* digest = nullptr;  // 32 bytes
  const char* productCode = "";
  std::uint64_t catalogueEnd = 0;
  UnpackedSize unpacked;
  const char* catalogueLanguages = "";
};

}  // namespace ryv
