#pragma once

#include <sys/select.h>

#include <cstdint>
#include <optional>

namespace ryv::net {

// A set of descriptors to watch with select; the system call modifies it,
// so callers rebuild it before each call.
class FdSet {
 public:
  FdSet() { FD_ZERO(&set_); }

  // Descriptors outside 0 .. FD_SETSIZE-1 raise UsageError: select cannot
  // watch them and writing them would overrun the set.
  void add(int fd);
  bool contains(int fd) const;
  void clear();

  int largest() const { return largest_; }
  fd_set* native() { return &set_; }

 private:
  int largest_ = -1;
  fd_set set_;
};

// Waits until a descriptor of a given set is ready, without limit when no
// timeout is given; absent sets are null. Returns the number of ready
// descriptors, 0 after the timeout. Failure raises OsError "select".
int select(FdSet* readSet, FdSet* writeSet, FdSet* errorSet,
           std::optional<std::int64_t> timeoutMs = std::nullopt);

}  // namespace ryv::net
