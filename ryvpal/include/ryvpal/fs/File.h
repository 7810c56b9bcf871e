#pragma once

#include <memory>
#include <optional>

#include "ryvpal/NoCopy.h"
#include "ryvpal/fs/Access.h"
#include "ryvpal/fs/Path.h"

namespace ryv::fs {

class Pipe;

// An owned file descriptor, always close-on-exec. Closing or destroying the
// object closes it; -1 means closed.
class File : private NoCopy {
 public:
  enum AccessKind { ReadOnly = 0, WriteOnly = 1, ReadWrite = 2 };
  // NoFollow: a symbolic link as the last component fails (ELOOP).
  enum CreateFlags { NoCreate = 0, Create = 1, CreateExclusive = 2, Truncate = 4, NoFollow = 8 };

  // The null device for reading and for writing, open between platform
  // start-up and shut-down.
  static std::unique_ptr<File> m_null_in;
  static std::unique_ptr<File> m_null_out;
  static void openNullFiles();
  static void closeNullFiles();
  // Opens the null device on whichever of standard input, output and error
  // the process was started without, so that no file opened later takes
  // their place: an answer would be read from it, output written into it.
  static void occupyStandardDescriptors();

  File() = default;
  // Takes ownership of `fd`.
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(other.release()) {}
  File& operator=(File&& other) noexcept;
  // Closes; a failing close is reported on standard error.
  virtual ~File();

  // Opens `path` (closing what is open) with a mode from `access`, 0600 without.
  void open(const Path& path, AccessKind kind, int createFlags = NoCreate,
            const std::optional<Access>& access = std::nullopt);
  // Creates a unique file from `templ` + six random characters (below
  // tempBase() when `templ` has no "/"); `templ` becomes its path.
  void openTemporary(Path& templ);
  // Takes over one end of `pipe`; the pipe's slot becomes -1.
  void open(Pipe& pipe, bool readEnd);
  // Closes the descriptor; it is -1 afterwards even when close fails.
  virtual void close();
  void setAccess(const Access& access);
  // Takes the exclusive lock of the open file (flock) without waiting:
  // false when another open of the file holds it. The lock lasts until
  // this open file is closed in every process that shares it, at the
  // latest until the process ends.
  bool tryLock();

  int fd() const { return fd_; }
  bool isOpen() const { return fd_ != -1; }
  // Gives up ownership of the descriptor.
  [[nodiscard]] int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace ryv::fs
