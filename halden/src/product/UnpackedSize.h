#pragma once

#include <cstddef>
#include <cstdint>

namespace ryv {

// The room the payload's members take once unpacked, recorded when the
// payload was packed.
struct UnpackedSize {
  // How many block sizes `space` covers: 512 << i bytes for i below this.
  static constexpr std::size_t kBlockSizes = 8;

  // The files' contents.
  std::uint64_t bytes = 0;
  // Files, directories and links.
  std::uint64_t entries = 0;
  // For blocks of 512 << i bytes: the contents rounded up to whole blocks,
  // plus a block per directory and per symbolic link.
  const std::uint64_t* space = nullptr;

  // What the members occupy on a file system that allocates blocks of
  // `blockSize` bytes; for a size the record does not cover, a bound that
  // gives every member one block more than its contents need. A figure too
  // large to hold saturates at the largest value.
  std::uint64_t spaceOn(std::uint64_t blockSize) const;
};

}  // namespace ryv
