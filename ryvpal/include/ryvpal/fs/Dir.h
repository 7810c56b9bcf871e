#pragma once

#include <dirent.h>

#include <string>

#include "ryvpal/NoCopy.h"
#include "ryvpal/fs/Info.h"
#include "ryvpal/fs/Path.h"

namespace ryv::fs {

// An open directory stream and its current entry ("." and ".." skipped).
class Dir : private NoCopy {
 public:
  Dir() = default;
  explicit Dir(const Path& path, bool followLinks = true) { open(path, followLinks); }
  // Closes; a failing close is reported on standard error.
  ~Dir();

  // Opens `path`, closing what is open. Without `followLinks` a `path` that
  // is a symbolic link is refused (ELOOP), wherever it points.
  void open(const Path& path, bool followLinks = true);
  // Opens the directory `name` of the directory `dirFd` (borrowed; an O_PATH
  // descriptor will do), never through a link; failures name `path`.
  void openAt(int dirFd, const std::string& name, const Path& path);
  // Moves to the next entry; false at the end.
  bool nextEntry();
  // Makes `name`, an entry read earlier, the current entry, for a directory
  // opened again after its entries were read; entryInfo and entryDir then act
  // on it as on one the stream delivered. The stream does not move.
  void selectEntry(std::string name);
  // Name of the current entry; empty when there is none.
  const std::string& entryName() const { return name_; }
  // Status of the current entry, through a symbolic link only when `followLinks`.
  Info entryInfo(bool followLinks) const;
  // Status of the directory itself.
  Info dirInfo() const;
  // Opens the current entry as `target` (closed first). Without `followLinks`
  // the entry must be a directory itself, not a link to one (O_NOFOLLOW), so
  // a directory swapped for a link meanwhile is refused.
  void entryDir(Dir& target, bool followLinks = true) const;
  void close();

  bool isOpen() const { return stream_ != nullptr; }
  // The directory's descriptor (borrowed), -1 when closed.
  int fd() const { return fd_; }

  // Whether `path` has no entry besides "." and "..".
  static bool isEmpty(const Path& path);

 private:
  // Takes ownership of `stream`, an open directory.
  void adopt(DIR* stream);
  // Takes ownership of `fd`, an open directory named `path`, as a stream;
  // closes it and raises FsError when it cannot be one.
  void adoptFd(int fd, const Path& path);

  DIR* stream_ = nullptr;
  int fd_ = -1;
  std::string name_;
};

}  // namespace ryv::fs
