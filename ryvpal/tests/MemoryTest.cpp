#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

#include <gtest/gtest.h>

#include "ryvpal/proc/Memory.h"

namespace {

// The resident pages of this process.
long residentPages() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return resident;
}

// The whole pages of a range leave the resident memory; the partial pages
// at its ends keep their contents.
TEST(Memory, ReleasedPagesLeaveTheResidentMemory) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t pages = 2048;
  void* mapping =
      ::mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(MAP_FAILED, mapping);
  auto* bytes = static_cast<unsigned char*>(mapping);
  for (std::size_t i = 0; i < pages * page; i += page)
    bytes[i] = 1;
  bytes[pages * page - 1] = 2;
  const long touched = residentPages();

  EXPECT_EQ((pages - 1) * page - 1, ryv::proc::releasePages(bytes + 1, pages * page - 2))
      << "up to the end of the last whole page";
  const long released = touched - residentPages();
  EXPECT_GE(released, static_cast<long>(pages) - 2 - 64) << "touched " << touched;
  EXPECT_EQ(1, bytes[0]);
  EXPECT_EQ(0, bytes[page]) << "an anonymous page reads as zeros again";
  EXPECT_EQ(2, bytes[pages * page - 1]);
  // A range within one page releases nothing.
  EXPECT_EQ(0u, ryv::proc::releasePages(bytes + 1, page / 2));
  EXPECT_EQ(1, bytes[0]);
  ::munmap(mapping, pages * page);
}

}  // namespace
