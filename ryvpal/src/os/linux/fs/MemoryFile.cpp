/*
 * Creates anonymous memory-backed files and reads a file's contents from offset zero up to a byte
 * limit.
 */
#include "ryvpal/fs/MemoryFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "ryvpal/Eintr.h"
#include "ryvpal/Errors.h"

namespace ryv::fs {

File memoryFile(const char* name) {
  // MFD_CLOEXEC keeps the descriptor from passing into programs the process executes.
  return File(checkCall(::memfd_create(name, MFD_CLOEXEC), "memfd_create"));
}

std::string readFromStart(const File& file, std::size_t limit) {
  std::string text;
  char buffer[4096];
  while (text.size() < limit) {
    const std::size_t room = std::min(sizeof buffer, limit - text.size());
    const ssize_t got =
        checkCall(posix::retryOnIntr([&] {
                    // pread at the current text length reads from the start regardless of the
                    // file's own offset, which stays unchanged; a read of 0 bytes means end of
                    // file.
                    return ::pread(file.fd(), buffer, room, static_cast<off_t>(text.size()));
                  }),
                  "readFromStart");
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace ryv::fs
