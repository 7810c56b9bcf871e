#pragma once

#include <cstdint>

namespace ryv {

// The payload's pages that a run has streamed leave its resident memory as
// it goes, so that a run keeps no more of a large payload resident than it
// is working on.
class StreamedPages {
 public:
  StreamedPages(const unsigned char* data, std::uint64_t size) : data_(data), size_(size) {}

  // Everything before `offset` has been streamed and is not needed again.
  void streamedUpTo(std::uint64_t offset);

 private:
  const unsigned char* data_;
  std::uint64_t size_;
  std::uint64_t released_ = 0;
};

}  // namespace ryv
