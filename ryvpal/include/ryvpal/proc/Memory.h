#pragma once

#include <cstddef>

namespace ryv::proc {

// Tells the system that this process no longer needs the whole pages within
// the `size` bytes at `data`: they leave its resident memory. Pages of a
// file mapping that were never written are read from the file again when
// touched; anonymous or written ones read as zeros. A best effort: nothing
// happens where the system declines. Returns how many bytes from `data` on
// lie before the end of the last page released (0 when none was), so that
// a caller releasing a stream piece by piece goes on from there.
std::size_t releasePages(const void* data, std::size_t size) noexcept;

}  // namespace ryv::proc
