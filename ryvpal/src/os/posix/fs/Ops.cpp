// System calls behind the file system operations.
#include "ryvpal/fs/Ops.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "fs/TempTemplate.h"
#include "ryvpal/Eintr.h"
#include "ryvpal/Errors.h"
#include "ryvpal/Text.h"
#include "ryvpal/fs/File.h"
#include "ryvpal/fs/Info.h"
#include "ryvpal/fs/StreamFile.h"

namespace ryv::fs {

Path cwd() {
  // A working directory longer than the buffer makes getcwd fail, and that raises OsError.
  char buffer[4096];
  if (!::getcwd(buffer, sizeof buffer)) RYV_RAISE(OsError(), "cwd");
  return Path(buffer);
}

void setCWD(const Path& path) {
  if (::chdir(path.c_str()) != 0) RYV_RAISE(FsError(path), "setCWD");
}

bool exists(const Path& path) {
  struct stat status;
  // stat follows links, so a dangling link counts as absent. Errors other than ENOENT, such as
  // EACCES, raise.
  if (::stat(path.c_str(), &status) == 0) return true;
  if (errno == ENOENT) return false;
  RYV_RAISE(FsError(path), "exists");
}

void rawMove(const Path& from, const Path& to, bool overwrite) {
  // rename replaces an existing target silently, so without overwrite the target is checked for
  // first.
  if (!overwrite && exists(to)) RYV_RAISE(OsError(EEXIST), "rawMove");
  if (::rename(from.c_str(), to.c_str()) == 0) return;
  const int error = errno;
  const Path both = from.str() + " -> " + to.str();
  // A rename across file systems raises its own error type.
  if (error == EXDEV) RYV_RAISE(NotSameDeviceError(both, error), "rawMove");
  RYV_RAISE(FsError(both, error), "rawMove");
}

void removeFile(const Path& path) {
  if (::unlink(path.c_str()) != 0) RYV_RAISE(FsError(path), "removeFile");
}

void removeDir(const Path& path) {
  if (::rmdir(path.c_str()) != 0) RYV_RAISE(FsError(path), "removeDir");
}

// `path` is used only in the error. Whether the name is unlinked or removed as a directory follows
// `directory`.
void removeAt(int dirFd, const std::string& name, bool directory, const Path& path) {
  if (::unlinkat(dirFd, name.c_str(), directory ? AT_REMOVEDIR : 0) != 0) {
    RYV_RAISE(FsError(path), directory ? "removeDir" : "removeFile");
  }
}

void remove(const Path& path) {
  // The check uses lstat, so a link to a directory is removed as a file and its target is left
  // alone.
  if (Info(path, false).isDirectory()) {
    removeDir(path);
  } else {
    removeFile(path);
  }
}

std::string readlink(const Path& path) {
  char buffer[4096];
  const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
  if (length < 0) RYV_RAISE(FsError(path), "readlink");
  // readlink adds no NUL, so the returned length bounds the text.
  return std::string(buffer, static_cast<std::size_t>(length));
}

void symlink(const Path& link, const std::string& target) {
  if (::symlink(target.c_str(), link.c_str()) == 0) return;
  if (errno == EEXIST) RYV_RAISE(FileExistsError(link), "symlink");
  RYV_RAISE(FsError(link), "symlink");
}

void mkdir(const Path& path, const std::optional<Access>& access) {
  // Without an access record the directory is made with mode 0700, and the umask still applies.
  if (::mkdir(path.c_str(), access ? access->mode : 0700) != 0) {
    const int error = errno;
    if (error == ENOENT) RYV_RAISE(NoSuchFileError(path, error), "mkdir");
    if (error == EEXIST) RYV_RAISE(FileExistsError(path, error), "mkdir");
    RYV_RAISE(FsError(path, error), "mkdir");
  }
  // Ownership is set after the directory exists, and only when an owner or group is given.
  if (access && (access->owner != -1 || access->group != -1)) setOwnership(path, *access);
}

void tempdir(Path& templ) {
  std::string text = tempTemplate(templ);
  // mkdtemp replaces the placeholders in `text`, and only on success does `templ` take that name.
  if (!::mkdtemp(text.data())) {
    const int error = errno;
    // Named as the template with its placeholders, whatever mkdtemp left.
    RYV_RAISE(FsError(tempTemplate(templ), error), "tempdir");
  }
  templ = Path(std::move(text));
}

void makeFifo(const Path& path, const Access& access) {
  if (::mkfifo(path.c_str(), access.mode) != 0) RYV_RAISE(FsError(path), "makeFifo");
}

void copy(const Path& from, const Path& to, bool overwrite, char* buffer, std::size_t size,
          bool keepAccess, const std::optional<Access>& access) {
  std::vector<char> ownBuffer;
  // A missing or zero-sized buffer is replaced by one of 8192 bytes owned by this call.
  if (!buffer || size == 0) {
    ownBuffer.resize(8192);
    buffer = ownBuffer.data();
    size = ownBuffer.size();
  }

  File source(posix::retryOnIntr([&] { return ::open(from.c_str(), O_RDONLY | O_CLOEXEC); }));
  if (!source.isOpen())
    RYV_RAISE(FsError(from) << palText("\nWhile opening <from> argument."), "copy");

  Access rights;
  if (access) {
    rights.mode = access->mode;
  } else {
    // Without an access record the target takes the source's owner, group and mode.
    const Info status(source.fd());
    rights =
        Access{static_cast<int>(status.owner()), static_cast<int>(status.group()), status.mode()};
  }

  // With overwrite an existing target is truncated. Without it, O_EXCL makes an existing target
  // fail.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
  StreamFile target(posix::retryOnIntr([&] { return ::open(to.c_str(), flags, rights.mode); }));
  if (!target.isOpen()) {
    if (errno == ETXTBSY) RYV_RAISE(FileBusyError(to), "throwErr");
    RYV_RAISE(FsError(to) << palText("\nWhile opening <to> argument."), "throwErr");
  }

  try {
    // With overwrite the target may already exist with its old mode, so the mode is set again; a
    // new file got its mode when it was created, so only ownership remains.
    if (access) {
      if (overwrite) {
        setAccess(target.fd(), *access);
      } else {
        setOwnership(target.fd(), *access);
      }
    }
    for (;;) {
      const ssize_t got =
          checkCall(posix::retryOnIntr([&] { return ::read(source.fd(), buffer, size); }), "copy");
      // A read of zero bytes is the end of the source. Short reads simply loop.
      if (got == 0) break;
      try {
        target.writeAll(buffer, static_cast<std::size_t>(got));
      } catch (const OsError& e) {
        RYV_RAISE(FsError(to, e.errorCode()).setCause(e), "copy");
      }
    }
    // rights is applied again after the data, mode first and then ownership when an id is given.
    if (keepAccess) setAccess(target.fd(), rights);
    target.close();
  } catch (...) {
    // A target this call created holds a partial copy: take it away again.
    if (!overwrite) ::unlink(to.c_str());
    throw;
  }
  source.close();
}

Path tempBase() {
  // TMPDIR is used only if it names an existing path; otherwise, or if checking it fails, the base
  // is /tmp.
  const char* value = ::getenv("TMPDIR");
  if (value) {
    Path base(value);
    base.strip();
    try {
      if (exists(base)) return base;
    } catch (const Exception&) {
      // An unusable TMPDIR falls back like a missing one.
    }
  }
  return Path("/tmp");
}

bool openRegularFile(const Path& path, File& file) {
  file.close();
  const int fd = posix::retryOnIntr(
      [&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
  if (fd == -1) return false;
  File opened(fd);
  struct stat status;
  // On this failure `opened` closes the descriptor, and `file` stays closed.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  // Reading a regular file never blocks anyway; readers get a plain one.
  if (::fcntl(fd, F_SETFL, O_RDONLY) != 0) return false;
  file = std::move(opened);
  return true;
}

RegularRead readRegularFile(const Path& path, std::size_t limit, std::string& text) {
  text.clear();
  File file;
  // A path that cannot be opened, or is not a regular file, reads as Absent with empty text.
  if (!openRegularFile(path, file)) return RegularRead::Absent;
  return readOpenFile(file, limit, text);
}

RegularRead readOpenFile(const File& file, std::size_t limit, std::string& text) {
  text.clear();
  const int fd = file.fd();
  char buffer[4096];
  // One byte beyond the limit tells a file of exactly `limit` bytes from a
  // larger one.
  while (text.size() <= limit) {
    const ssize_t got = posix::retryOnIntr([&] { return ::read(fd, buffer, sizeof buffer); });
    // A failing read discards what was read so far.
    if (got < 0) {
      text.clear();
      return RegularRead::Absent;
    }
    if (got == 0) return RegularRead::Whole;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  text.resize(limit);
  return RegularRead::Cut;
}

}  // namespace ryv::fs
