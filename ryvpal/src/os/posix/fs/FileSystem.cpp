/*
 * Finds the file system that holds a path and reports its block size, the bytes free to
 * unprivileged users, and its read-only and noexec flags. A path that does not exist yet is walked
 * up to its nearest existing ancestor, and that directory is reported along with the numbers.
 */
#include "ryvpal/fs/FileSystem.h"

#include <sys/statvfs.h>

#include <cerrno>

#include "ryvpal/Eintr.h"
#include "ryvpal/Errors.h"

namespace ryv::fs {

FileSystemInfo fileSystemFor(const Path& path) {
  Path directory = Path(path).makeAbsolute();
  struct statvfs status;
  while (posix::retryOnIntr([&] { return ::statvfs(directory.c_str(), &status); }) != 0) {
    // A missing component: the path would be created below what exists.
    if ((errno != ENOENT && errno != ENOTDIR) || directory == Path("/")) {
      RYV_RAISE(FsError(directory), "fileSystemFor");
    }
    directory = directory.parent();
    // Guards against a parent that comes back empty, so the walk still ends at the root.
    if (directory.empty()) directory = Path("/");
  }
  FileSystemInfo info;
  info.directory = directory;
  info.blockSize = status.f_frsize;
  // f_bavail counts blocks of f_frsize. It is widened before the multiply: 1,000,000 blocks of
  // 4096 bytes is 4,096,000,000, which does not fit in 32 bits.
  info.availableBytes = static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
  info.readOnly = (status.f_flag & ST_RDONLY) != 0;
  info.noexec = (status.f_flag & ST_NOEXEC) != 0;
  return info;
}

}  // namespace ryv::fs
