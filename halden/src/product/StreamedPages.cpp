#include "product/StreamedPages.h"

#include <algorithm>

#include "ryvpal/proc/Memory.h"

namespace ryv {

namespace {

// Releasing in steps of this size keeps the system calls few.
constexpr std::uint64_t kStep = 4 * 1024 * 1024;

}  // namespace

void StreamedPages::streamedUpTo(std::uint64_t offset) {
  offset = std::min(offset, size_);
  if (offset < released_ + kStep && offset < size_) return;
  // The page that `offset` cuts stays until the next step.
  released_ += proc::releasePages(data_ + released_, static_cast<std::size_t>(offset - released_));
}

}  // namespace ryv
