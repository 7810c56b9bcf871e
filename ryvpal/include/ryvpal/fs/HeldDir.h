#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "ryvpal/fs/File.h"
#include "ryvpal/fs/Info.h"
#include "ryvpal/fs/Path.h"

namespace ryv::fs {

// A directory held by descriptor, together with the directory that holds
// it: whatever becomes of its name, work done through it reaches this
// directory. The path only names it in messages and for programs that take
// a path.
class HeldDir {
 public:
  HeldDir() = default;
  // Takes `dir` and `parent` (O_PATH descriptors will do); `name` is the
  // directory's entry in `parent`.
  HeldDir(File dir, File parent, std::string name, Path path)
      : dir_(std::move(dir)), parent_(std::move(parent)), name_(std::move(name)),
        path_(std::move(path)) {}

  bool isOpen() const { return dir_.isOpen(); }
  int fd() const { return dir_.fd(); }
  const Path& path() const { return path_; }
  Info info() const { return Info(fd()); }

  // A new directory of this process's alone in this one, named `prefix` and
  // six random characters: made by mkdir, which fails on any name that
  // exists, and held from then on.
  HeldDir makeTemp(const std::string& prefix) const;
  // The names in this directory, sorted.
  std::vector<std::string> entries() const;
  // Moves the entry `name` into `to`, under the same name; an entry of that
  // name there fails it (EEXIST) before anything moves.
  void moveEntry(const std::string& name, const HeldDir& to) const;
  // Creates the file `relative` below this directory, never through a link
  // at its end and never over an existing entry; write-only, mode `mode`.
  File createFile(const std::string& relative, mode_t mode) const;
  // Removes this directory, which must be empty, from the one that holds it.
  void removeEmpty() const;
  // The directory that holds this one and its name there.
  int parentFd() const { return parent_.fd(); }
  const std::string& name() const { return name_; }

 private:
  File dir_;
  File parent_;
  std::string name_;
  Path path_;
};

// The regular file `fd` (an O_PATH descriptor will do) opened again for
// reading: the same file, whatever its name leads to now. Anything else is
// refused (FsError, EINVAL) without being opened, since opening a FIFO or a
// device can block or act on it.
File reopenRegular(int fd);

}  // namespace ryv::fs
