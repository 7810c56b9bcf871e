#include "ryvpal/fs/Info.h"

#include "ryvpal/Errors.h"

namespace ryv::fs {

Info::Info(const Path& path, bool followLinks) {
  const int result = followLinks ? ::stat(path.c_str(), &status_) : ::lstat(path.c_str(), &status_);
  if (result == 0) return;
  if (errno == ENOENT) RYV_RAISE(NoSuchFileError(path), "get");
  RYV_RAISE(FsError(path), "get");
}

Info::Info(int fd) {
  checkCall(::fstat(fd, &status_), "get");
}

}  // namespace ryv::fs
