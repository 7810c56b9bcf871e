/*
 * Works inside a directory held open by a descriptor, so that names are resolved below that
 * directory even if its path is renamed. makeTemp creates a subdirectory with a random suffix and
 * returns it as a new HeldDir, together with a copy of this directory's descriptor, which
 * removeEmpty later uses to remove it. createFile descends without following links, moveEntry
 * moves an entry between two held directories without replacing anything, and reopenRegular gets a
 * fresh read-only descriptor for a regular file.
 */
#include "ryvpal/fs/HeldDir.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "ryvpal/Eintr.h"
#include "ryvpal/Errors.h"
#include "ryvpal/fs/Dir.h"

namespace ryv::fs {

namespace {

// The number of suffixes makeTemp tries when a name already exists.
constexpr int kTempAttempts = 100;

// Six characters of [A-Za-z0-9], as mkdtemp chooses them.
std::string randomSuffix() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may return fewer bytes than asked for, so the loop fills the rest and retries
    // after EINTR.
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      RYV_RAISE(OsError(), "makeTemp");
    }
    got += static_cast<std::size_t>(n);
  }
  std::string suffix;
  for (const unsigned char byte : bytes)
    suffix += kLetters[byte % (sizeof kLetters - 1)];
  return suffix;
}

int openDirectoryAt(int dirFd, const std::string& name) {
  return posix::retryOnIntr([&] {
    // O_PATH yields a descriptor used only to resolve names. O_DIRECTORY with O_NOFOLLOW makes the
    // call fail when the name is a link, even a link to a directory.
    return ::openat(dirFd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  });
}

File duplicate(int fd) {
  // The copy is close-on-exec and owned by the returned File, independently of the original.
  return File(checkCall(::fcntl(fd, F_DUPFD_CLOEXEC, 0), "duplicate"));
}

}  // namespace

HeldDir HeldDir::makeTemp(const std::string& prefix) const {
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    const std::string name = prefix + randomSuffix();
    // Only EEXIST moves on to a new suffix. Any other failure is reported under the template name
    // with its placeholders.
    if (::mkdirat(fd(), name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      RYV_RAISE(FsError(path_ / (prefix + "XXXXXX")), "makeTemp");
    }
    // Made by this process: no other account can rename or remove it,
    // below a sticky directory neither.
    File made(openDirectoryAt(fd(), name));
    if (!made.isOpen()) RYV_RAISE(FsError(path_ / name), "makeTemp");
    return HeldDir(std::move(made), duplicate(fd()), name, path_ / name);
  }
  RYV_RAISE(FsError(path_ / (prefix + "XXXXXX"), EEXIST), "makeTemp");
}

std::vector<std::string> HeldDir::entries() const {
  Dir dir;
  // A separate stream is opened on ".", so listing does not touch the held descriptor. The names
  // come back sorted.
  dir.openAt(fd(), ".", path_);
  std::vector<std::string> names;
  while (dir.nextEntry())
    names.push_back(dir.entryName());
  std::sort(names.begin(), names.end());
  return names;
}

void HeldDir::moveEntry(const std::string& name, const HeldDir& to) const {
  // RENAME_NOREPLACE makes an existing target fail with EEXIST instead of being replaced.
  if (::renameat2(fd(), name.c_str(), to.fd(), name.c_str(), RENAME_NOREPLACE) == 0) return;
  int error = errno;
  // A file system without RENAME_NOREPLACE: the target is this process's
  // own directory, where nothing else makes entries.
  if (error == EINVAL) {
    struct stat status;
    // An existing target, even a link, is reported as EEXIST. Only a free name falls through to a
    // plain renameat.
    if (::fstatat(to.fd(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
      error = EEXIST;
    } else if (::renameat(fd(), name.c_str(), to.fd(), name.c_str()) == 0) {
      return;
    } else {
      error = errno;
    }
  }
  const Path both = (path_ / name).str() + " -> " + (to.path_ / name).str();
  if (error == EXDEV) RYV_RAISE(NotSameDeviceError(both, error), "moveEntry");
  RYV_RAISE(FsError(both, error), "moveEntry");
}

File HeldDir::createFile(const std::string& relative, mode_t mode) const {
  // Each directory on the way is entered without following a link, so the
  // file lands below this directory.
  std::vector<std::string> names = Path(relative).split();
  // An empty relative path names this directory itself, which cannot be created as a file, so it
  // is reported as EISDIR.
  if (names.empty()) RYV_RAISE(FsError(path_ / relative, EISDIR), "createFile");
  const std::string leaf = names.back();
  names.pop_back();
  // Starts from a copy of the descriptor, so moving each next directory into `at` never closes
  // this HeldDir's own descriptor.
  File at = duplicate(fd());
  Path place = path_;
  for (const std::string& name : names) {
    place = place / name;
    File next(openDirectoryAt(at.fd(), name));
    if (!next.isOpen()) RYV_RAISE(FsError(place), "createFile");
    at = std::move(next);
  }
  const int file = posix::retryOnIntr([&] {
    // O_EXCL with O_NOFOLLOW fails on any existing name at the leaf, a link included, instead of
    // opening it.
    return ::openat(at.fd(), leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    mode);
  });
  if (file == -1) {
    const int error = errno;
    if (error == EEXIST) RYV_RAISE(FileExistsError(place / leaf, error), "createFile");
    RYV_RAISE(FsError(place / leaf, error), "createFile");
  }
  return File(file);
}

void HeldDir::removeEmpty() const {
  // Removes the directory by name through the parent's descriptor; it succeeds only when the
  // directory is empty.
  if (::unlinkat(parentFd(), name_.c_str(), AT_REMOVEDIR) != 0)
    RYV_RAISE(FsError(path_), "removeDir");
}

File reopenRegular(int fd) {
  // Opening through /proc/self/fd yields a new open file with its own offset, instead of sharing
  // the offset of `fd`.
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  if (!Info(fd).isRegular()) RYV_RAISE(FsError(link, EINVAL), "reopenRegular");
  File file(posix::retryOnIntr(
      [&] { return ::open(link.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC); }));
  if (!file.isOpen()) RYV_RAISE(FsError(link), "reopenRegular");
  return file;
}

}  // namespace ryv::fs
