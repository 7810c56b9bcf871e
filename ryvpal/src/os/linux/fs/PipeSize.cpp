#include <fcntl.h>

#include "ryvpal/fs/Pipe.h"

namespace ryv::fs {

std::size_t setPipeSize(int fd, std::size_t bytes) noexcept {
  // Above the system's limit for unprivileged processes the request fails;
  // the pipe then keeps its size.
  ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(bytes));
  const int size = ::fcntl(fd, F_GETPIPE_SZ);
  return size > 0 ? static_cast<std::size_t>(size) : 0;
}

}  // namespace ryv::fs
