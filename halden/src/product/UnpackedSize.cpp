/*
 * Returns the recorded space when the block size is 512 shifted by 0 to 7; otherwise it returns a
 * saturating bound.
 */
#include "product/UnpackedSize.h"

#include "product/Saturating.h"

namespace ryv {

std::uint64_t UnpackedSize::spaceOn(std::uint64_t blockSize) const {
  for (std::size_t i = 0; space != nullptr && i < kBlockSizes; ++i) {
    if (blockSize == std::uint64_t{512} << i) return space[i];
  }
  return saturatingAdd(bytes, saturatingMul(entries, blockSize));
}

}  // namespace ryv
