/*
 * Reads, writes, syncs and seeks a file descriptor through system calls, retrying reads and writes
 * that a signal interrupts and raising failures through checkCall.
 */
#include "ryvpal/fs/StreamFile.h"

#include <unistd.h>

#include "ryvpal/Eintr.h"
#include "ryvpal/Errors.h"

namespace ryv::fs {

std::size_t StreamFile::read(void* buffer, std::size_t room) {
  const ssize_t got =
      checkCall(posix::retryOnIntr([&] { return ::read(fd(), buffer, room); }), "read");
  return static_cast<std::size_t>(got);
}

std::size_t StreamFile::write(const void* data, std::size_t length) {
  const ssize_t put =
      checkCall(posix::retryOnIntr([&] { return ::write(fd(), data, length); }), "write");
  return static_cast<std::size_t>(put);
}

// Loops until every byte is accepted, since write may take only part of it; for example, 10 bytes
// taken as 6 and then 4 end the loop.
void StreamFile::writeAll(const void* data, std::size_t length) {
  const char* next = static_cast<const char*>(data);
  while (length > 0) {
    const std::size_t put = write(next, length);
    next += put;
    length -= put;
  }
}

void StreamFile::flush() {
  // fsync's EINVAL, for a descriptor such as a pipe that cannot be synced, counts as success.
  if (::fsync(fd()) != 0 && errno != EINVAL) RYV_RAISE(OsError(), "flush");
}

off_t StreamFile::seek(off_t& offset, Origin origin) {
  const int whence = origin == FromCurrent ? SEEK_CUR : origin == FromEnd ? SEEK_END : SEEK_SET;
  const off_t position = checkCall(::lseek(fd(), offset, whence), "seek");
  offset = position;
  return position;
}

}  // namespace ryv::fs
