#pragma once

#include <cstdint>
#include <string>

namespace ryv {

// The bytes of an installer executable that its vendor's signature covers
// besides the payload: the loaded image, from the file's start to the end of
// the last loaded segment's file contents, without the payload's bytes, and
// with the ELF header's section-table fields (e_shoff, e_shnum, e_shstrndx)
// as zero, since sections added after the build outside the loaded image,
// the signature itself and an attached configuration, change only those.
// Raises FsError when the file cannot be read and RuntimeError when it is
// no 64-bit ELF file whose loaded image holds the payload.
std::string signedImage(const std::string& executable, std::uint64_t payloadOffset,
                        std::uint64_t payloadSize);

}  // namespace ryv
