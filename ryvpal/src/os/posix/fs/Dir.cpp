/*
 * Wraps a directory stream built on a descriptor. open and openAt get the descriptor, adoptFd
 * turns it into a DIR stream, and nextEntry walks the entries, remembering the current name.
 * entryInfo and entryDir act on that name relative to the directory's descriptor, so nextEntry or
 * selectEntry must come first. The destructor writes a failing close to stderr instead of
 * throwing.
 */
#include "ryvpal/fs/Dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "ryvpal/Eintr.h"
#include "ryvpal/Errors.h"
#include "ryvpal/Report.h"

namespace ryv::fs {

namespace {

bool isDotOrDotDot(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

}  // namespace

Dir::~Dir() {
  try {
    close();
  } catch (const Exception& e) {
    reportOnStderr("Error closing directory:\n\n", e);
  }
}

void Dir::open(const Path& path, bool followLinks) {
  close();
  // O_NOFOLLOW only refuses a link in the last component; links earlier in the path are still
  // followed.
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
  const int fd = posix::retryOnIntr([&] { return ::open(path.c_str(), flags); });
  if (fd == -1) {
    const int error = errno;
    if (error == ENOENT) RYV_RAISE(NoSuchFileError(path, error), "open");
    // O_DIRECTORY reports a link as "not a directory": named as what it is.
    struct stat status;
    if (!followLinks && error == ENOTDIR && ::lstat(path.c_str(), &status) == 0 &&
        S_ISLNK(status.st_mode)) {
      RYV_RAISE(FsError(path, ELOOP), "open");
    }
    RYV_RAISE(FsError(path, error), "open");
  }
  adoptFd(fd, path);
}

// The name is resolved against `dirFd` and is never followed if it is a link; `path` is used only
// to name errors.
void Dir::openAt(int dirFd, const std::string& name, const Path& path) {
  close();
  const int fd = posix::retryOnIntr([&] {
    return ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  });
  if (fd == -1) {
    const int error = errno;
    if (error == ENOENT) RYV_RAISE(NoSuchFileError(path, error), "open");
    RYV_RAISE(FsError(path, error), "open");
  }
  adoptFd(fd, path);
}

bool Dir::nextEntry() {
  if (!stream_) RYV_RAISE(UsageError("No directory is open"), "nextEntry");
  for (;;) {
    // readdir tells the end from a failure only through errno.
    errno = 0;
    const dirent* entry = ::readdir(stream_);
    if (!entry) {
      const int error = errno;
      name_.clear();
      if (error != 0) RYV_RAISE(OsError(error), "nextEntry");
      return false;
    }
    // "." and ".." are skipped, so a directory holding only those two reads as empty.
    if (isDotOrDotDot(entry->d_name)) continue;
    name_ = entry->d_name;
    return true;
  }
}

void Dir::selectEntry(std::string name) {
  if (!stream_) RYV_RAISE(UsageError("No directory is open"), "selectEntry");
  name_ = std::move(name);
}

Info Dir::entryInfo(bool followLinks) const {
  if (!stream_ || name_.empty())
    RYV_RAISE(UsageError("No valid dir or dir entry selected"), "entryInfo");
  struct stat status;
  // The name is resolved against the directory's descriptor, so the working directory and later
  // renames of the path have no effect.
  if (::fstatat(fd_, name_.c_str(), &status, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) RYV_RAISE(FsError(name_), "entryInfo");
    RYV_RAISE(OsError(), "entryInfo");
  }
  return Info(status);
}

Info Dir::dirInfo() const {
  if (!stream_) RYV_RAISE(UsageError("No directory is open"), "dirInfo");
  struct stat status;
  checkCall(::fstat(fd_, &status), "dirInfo");
  return Info(status);
}

void Dir::entryDir(Dir& target, bool followLinks) const {
  if (!stream_ || name_.empty()) RYV_RAISE(UsageError("The Dir object is invalid"), "entryDir");
  // The target is closed even when opening the entry then fails.
  target.close();
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
  const int fd = checkCall(posix::retryOnIntr([&] { return ::openat(fd_, name_.c_str(), flags); }),
                           "entryDir");
  DIR* stream = ::fdopendir(fd);
  // When fdopendir fails it has not taken the descriptor, so the descriptor is closed here.
  if (!stream) {
    const int error = errno;
    ::close(fd);
    RYV_RAISE(OsError(error), "entryDir");
  }
  target.adopt(stream);
}

// The members are reset before closedir, so a close that raises still leaves the object closed,
// and the destructor will not close the stream twice.
void Dir::close() {
  name_.clear();
  DIR* stream = stream_;
  stream_ = nullptr;
  fd_ = -1;
  if (stream) checkCall(::closedir(stream), "close");
}

// True when the directory has no entries besides "." and "..".
bool Dir::isEmpty(const Path& path) {
  Dir dir(path);
  return !dir.nextEntry();
}

void Dir::adoptFd(int fd, const Path& path) {
  DIR* stream = ::fdopendir(fd);
  if (!stream) {
    const int error = errno;
    ::close(fd);
    RYV_RAISE(FsError(path, error), "open");
  }
  adopt(stream);
}

// Takes over a stream without closing any earlier one, so callers close first.
void Dir::adopt(DIR* stream) {
  stream_ = stream;
  fd_ = ::dirfd(stream);
  name_.clear();
}

}  // namespace ryv::fs
