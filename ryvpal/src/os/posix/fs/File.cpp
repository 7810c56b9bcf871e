/*
 * Owns one file descriptor, which is closed on destruction or on move assignment. The descriptor
 * is opened from a path, a temporary-name template or a pipe end. Two static files on the null
 * device, one read-only and one write-only, are set by openNullFiles and dropped by
 * closeNullFiles. occupyStandardDescriptors fills any closed descriptor from 0 to 2 with the null
 * device.
 */
#include "ryvpal/fs/File.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "fs/TempTemplate.h"
#include "ryvpal/Eintr.h"
#include "ryvpal/Errors.h"
#include "ryvpal/Report.h"
#include "ryvpal/fs/Ops.h"
#include "ryvpal/fs/Pipe.h"

namespace ryv::fs {

std::unique_ptr<File> File::m_null_in;
std::unique_ptr<File> File::m_null_out;

void File::openNullFiles() {
  auto in = std::make_unique<File>();
  in->open(NULLDEV, ReadOnly);
  auto out = std::make_unique<File>();
  out->open(NULLDEV, WriteOnly);
  // The members are set only after both opens succeed, so a failure leaves them as they were.
  m_null_in = std::move(in);
  m_null_out = std::move(out);
}

void File::occupyStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    // A descriptor that is open, or that fails with anything other than EBADF, is left alone.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is `fd` itself.
    const int opened = ::open(NULLDEV, fd == 0 ? O_RDONLY : O_WRONLY);
    // Any other descriptor is closed again, so none is left behind.
    if (opened != fd && opened != -1) ::close(opened);
  }
}

void File::closeNullFiles() {
  m_null_out.reset();
  m_null_in.reset();
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    try {
      close();
    } catch (const Exception& e) {
      reportOnStderr("Error closing file:\n\n", e);
    }
    fd_ = other.release();
  }
  return *this;
}

File::~File() {
  try {
    File::close();
  } catch (const Exception& e) {
    reportOnStderr("Error closing file:\n\n", e);
  }
}

void File::open(const Path& path, AccessKind kind, int createFlags,
                const std::optional<Access>& access) {
  close();
  int flags = O_CLOEXEC;
  // Any kind other than WriteOnly or ReadWrite opens the file read-only.
  flags |= kind == WriteOnly ? O_WRONLY : kind == ReadWrite ? O_RDWR : O_RDONLY;
  // CreateExclusive implies creation: O_EXCL has its meaning only together with O_CREAT.
  if (createFlags & (Create | CreateExclusive)) flags |= O_CREAT;
  if (createFlags & CreateExclusive) flags |= O_EXCL;
  if (createFlags & Truncate) flags |= O_TRUNC;
  if (createFlags & NoFollow) flags |= O_NOFOLLOW;
  // The mode counts only when the file is created, and the umask still removes bits from it;
  // without an access record it is 0600.
  const mode_t mode = access ? access->mode : 0600;
  const int fd = posix::retryOnIntr([&] { return ::open(path.c_str(), flags, mode); });
  if (fd == -1) RYV_RAISE(FsError(path), "open");
  fd_ = fd;
}

bool File::tryLock() {
  if (posix::retryOnIntr([&] { return ::flock(fd_, LOCK_EX | LOCK_NB); }) == 0) return true;
  // EWOULDBLOCK means another open file already holds the lock; any other error raises.
  if (errno == EWOULDBLOCK) return false;
  RYV_RAISE(OsError(), "tryLock");
}

void File::openTemporary(Path& templ) {
  close();
  std::string text = tempTemplate(templ);
  // mkostemp replaces the placeholders in `text`, and `templ` then receives the name that was
  // actually created.
  const int fd = ::mkostemp(text.data(), O_CLOEXEC);
  if (fd == -1) RYV_RAISE(FsError(text), "open");
  fd_ = fd;
  templ = Path(std::move(text));
}

void File::open(Pipe& pipe, bool readEnd) {
  // The end is checked before the current file is closed, so a bad end leaves this file as it was.
  if ((readEnd ? pipe.readEnd() : pipe.writeEnd()) == -1)
    RYV_RAISE(UsageError("bad pipe end passed"), "open");
  close();
  fd_ = pipe.takeEnd(readEnd);
}

void File::close() {
  const int fd = release();
  if (fd != -1) checkCall(::close(fd), "close");
}

void File::setAccess(const Access& access) {
  if (fd_ == -1) RYV_RAISE(UsageError("no file opened"), "setAccess");
  fs::setAccess(fd_, access);
}

}  // namespace ryv::fs
