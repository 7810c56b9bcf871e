#pragma once

#include <cstdint>

#include "ryvpal/fs/Path.h"

namespace ryv::fs {

// What the file system under a directory offers a writer.
struct FileSystemInfo {
  // The directory described: the path asked about, or its nearest existing
  // parent when it does not exist yet.
  Path directory;
  // Free bytes an unprivileged writer may use (blocks available × fragment size).
  std::uint64_t availableBytes = 0;
  // The unit space is allocated in.
  std::uint64_t blockSize = 0;
  bool readOnly = false;
  // Mounted "noexec": no program on it can be started.
  bool noexec = false;
};

// The file system that holds `path`, or would hold it once created (a
// relative path counts from the working directory). Raises FsError when
// that cannot be learnt, for instance for an over-long path.
FileSystemInfo fileSystemFor(const Path& path);

}  // namespace ryv::fs
