/*
 * Wraps select: FdSet keeps an fd_set together with its largest descriptor. select then passes one
 * more than the largest of the three sets as the count, treats a null set as empty, and waits
 * without limit when no timeout is given.
 */
#include "ryvpal/net/Select.h"

#include <sys/time.h>

#include <algorithm>

#include "ryvpal/Eintr.h"
#include "ryvpal/Errors.h"

namespace ryv::net {

namespace {

void checkRange(int fd, const char* operation) {
  // FD_SET on a descriptor at or beyond FD_SETSIZE would write past the fd_set, so such a
  // descriptor is refused.
  if (fd < 0 || fd >= FD_SETSIZE)
    RYV_RAISE(UsageError("Descriptor outside a select set"), operation);
}

int largestOf(FdSet* set) {
  return set ? set->largest() : -1;
}

fd_set* nativeOf(FdSet* set) {
  return set ? set->native() : nullptr;
}

}  // namespace

void FdSet::add(int fd) {
  checkRange(fd, "add");
  FD_SET(fd, &set_);
  largest_ = std::max(largest_, fd);
}

bool FdSet::contains(int fd) const {
  return fd >= 0 && fd < FD_SETSIZE && FD_ISSET(fd, &set_);
}

void FdSet::clear() {
  FD_ZERO(&set_);
  largest_ = -1;
}

int select(FdSet* readSet, FdSet* writeSet, FdSet* errorSet,
           std::optional<std::int64_t> timeoutMs) {
  // For example, largest descriptors 5, -1 (a null set) and 7 give a count of 8.
  const int count = std::max({largestOf(readSet), largestOf(writeSet), largestOf(errorSet)}) + 1;
  timeval timeout{};
  if (timeoutMs) {
    timeout.tv_sec = *timeoutMs / 1000;
    // For example, 1500 ms becomes 1 s and 500000 µs.
    timeout.tv_usec = (*timeoutMs % 1000) * 1000;
  }
  // Linux counts the remaining time down in `timeout`, so a retried call
  // keeps the original deadline.
  return checkCall(posix::retryOnIntr([&] {
                     return ::select(count, nativeOf(readSet), nativeOf(writeSet),
                                     nativeOf(errorSet), timeoutMs ? &timeout : nullptr);
                   }),
                   "select");
}

}  // namespace ryv::net
