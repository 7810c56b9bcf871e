/*
 * Maps a byte range of a file read-only by rounding its start down to a page boundary, keeping the
 * whole mapping's address and length for unmapping and pointing data at the requested offset
 * inside it.
 */
#include "product/MappedRange.h"

#include <sys/mman.h>
#include <unistd.h>

#include "ryvpal/Errors.h"

namespace ryv {

MappedRange::MappedRange(int fd, std::uint64_t offset, std::uint64_t size) {
  // A mapping starts on a page; the range starts anywhere in it.
  const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  // With 4096-byte pages, offset 5000 and size 100 give start 4096, length 1004, and data 904
  // bytes into the mapping.
  const std::uint64_t start = offset / page * page;
  length_ = static_cast<std::size_t>(offset + size - start);
  mapping_ = ::mmap(nullptr, length_, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(start));
  if (mapping_ == MAP_FAILED) {
    mapping_ = nullptr;
    RYV_RAISE(OsError(), "mmap");
  }
  data_ = static_cast<const unsigned char*>(mapping_) + (offset - start);
}

MappedRange::~MappedRange() {
  if (mapping_) ::munmap(mapping_, length_);
}

}  // namespace ryv
