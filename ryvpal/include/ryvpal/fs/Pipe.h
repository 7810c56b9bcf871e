#pragma once

#include <cstddef>
#include <cstdint>

#include "ryvpal/NoCopy.h"
#include "ryvpal/fs/File.h"

namespace ryv::fs {

// Both ends of a pipe, close-on-exec; an end is -1 once closed or handed over
// (File::open takes one). Destroying a pipe with an open end is a usage error
// that is reported and repaired.
class Pipe : private NoCopy {
 public:
  Pipe();
  ~Pipe();

  int readEnd() const { return read_.fd(); }
  int writeEnd() const { return write_.fd(); }
  void closeRead();
  void closeWrite();
  // Hands over one end: the caller owns the returned descriptor.
  [[nodiscard]] int takeEnd(bool readEnd);

 private:
  File read_;
  File write_;
};

// Asks for a buffer of `bytes` for the pipe that the descriptor `fd` is an
// end of, so that a stream passes in fewer, larger pieces; returns the size
// the pipe has afterwards (the system may give less, or 0 for no pipe).
std::size_t setPipeSize(int fd, std::size_t bytes) noexcept;

// Hands all `size` bytes at `data` to the pipe whose write end is `fd`
// without copying them: the pipe refers to the memory itself, which must
// therefore stay unchanged and mapped for as long as the process lives (as
// the data an executable carries does). Raises OsError like a write, EPIPE
// when the reader has gone.
void spliceToPipe(int fd, const void* data, std::size_t size);
// Moves `size` bytes of the file open as `file`, from `offset` on, into the
// pipe whose write end is `fd` without passing them through this process.
// Raises OsError like a write, EPIPE when the reader has gone; a file that
// ends early raises OsError with EIO.
void spliceFileToPipe(int file, std::uint64_t offset, std::size_t size, int fd);

}  // namespace ryv::fs
