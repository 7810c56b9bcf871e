/*
 * Hands the whole pages inside a byte range back to the kernel with MADV_DONTNEED; the page size
 * is read once, on the first call.
 */
#include "ryvpal/proc/Memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace ryv::proc {

std::size_t releasePages(const void* data, std::size_t size) noexcept {
  static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  // Only pages that lie wholly inside the range.
  const std::uintptr_t first = (begin + page - 1) / page * page;
  const std::uintptr_t last = (begin + size) / page * page;
  if (last <= first) return 0;
  ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
  // The count runs from `data`, not from the first page released: with 4096-byte pages, begin 100
  // and size 10000 release 4096..8192 and return 8092.
  return last - begin;
}

}  // namespace ryv::proc
