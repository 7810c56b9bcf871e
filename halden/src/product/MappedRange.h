#pragma once

#include <cstddef>
#include <cstdint>

#include "ryvpal/NoCopy.h"

namespace ryv {

// `size` bytes of an open file from `offset` on, mapped read-only and
// privately: only the pages read become resident, and the system may drop
// them again. Unmapped when destroyed.
class MappedRange : private NoCopy {
 public:
  // Raises OsError when the file cannot be mapped.
  MappedRange(int fd, std::uint64_t offset, std::uint64_t size);
  ~MappedRange();

  const unsigned char* data() const { return data_; }

 private:
  void* mapping_ = nullptr;
  std::size_t length_ = 0;
  const unsigned char* data_ = nullptr;
};

}  // namespace ryv
