/*
 * Linux pipe helpers: resizing a pipe, and moving user memory or a file's bytes into a pipe with
 * vmsplice and splice rather than copying them through write.
 */
#include <fcntl.h>
#include <sys/uio.h>

#include <cerrno>

#include "ryvpal/Eintr.h"
#include "ryvpal/Errors.h"
#include "ryvpal/fs/Pipe.h"

namespace ryv::fs {

std::size_t setPipeSize(int fd, std::size_t bytes) noexcept {
  // Above the system's limit for unprivileged processes the request fails;
  // the pipe then keeps its size.
  ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(bytes));
  const int size = ::fcntl(fd, F_GETPIPE_SZ);
  // A failed size query gives 0.
  return size > 0 ? static_cast<std::size_t>(size) : 0;
}

void spliceToPipe(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  // vmsplice may move fewer bytes than asked, so the loop advances past each partial transfer
  // until every byte is in the pipe.
  while (size > 0) {
    iovec piece{const_cast<char*>(bytes), size};
    const ssize_t moved =
        checkCall(posix::retryOnIntr([&] { return ::vmsplice(fd, &piece, 1, 0); }), "spliceToPipe");
    bytes += moved;
    size -= static_cast<std::size_t>(moved);
  }
}

void spliceFileToPipe(int file, std::uint64_t offset, std::size_t size, int fd) {
  // splice advances position itself, leaving the file's own offset unchanged; a zero result means
  // the file ended before size bytes, which is raised as EIO.
  auto position = static_cast<loff_t>(offset);
  while (size > 0) {
    const ssize_t moved =
        checkCall(posix::retryOnIntr(
                      [&] { return ::splice(file, &position, fd, nullptr, size, SPLICE_F_MOVE); }),
                  "spliceFileToPipe");
    if (moved == 0) RYV_RAISE(OsError(EIO), "spliceFileToPipe");
    size -= static_cast<std::size_t>(moved);
  }
}

}  // namespace ryv::fs
