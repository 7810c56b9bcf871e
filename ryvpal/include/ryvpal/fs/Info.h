#pragma once

#include <sys/stat.h>

#include "ryvpal/fs/Path.h"

namespace ryv::fs {

// The status record of an entry.
class Info {
 public:
  // Status of `path`, through symbolic links when `followLinks`.
  explicit Info(const Path& path, bool followLinks = true);
  // Status of an open descriptor.
  explicit Info(int fd);
  // Takes a status record read elsewhere.
  explicit Info(const struct stat& status) : status_(status) {}

  const struct stat& raw() const { return status_; }
  bool isDirectory() const { return S_ISDIR(status_.st_mode); }
  bool isRegular() const { return S_ISREG(status_.st_mode); }
  bool isSymlink() const { return S_ISLNK(status_.st_mode); }
  // Permission bits, including set-id and sticky bits.
  int mode() const { return status_.st_mode & 07777; }
  uid_t owner() const { return status_.st_uid; }
  gid_t group() const { return status_.st_gid; }
  off_t size() const { return status_.st_size; }
  dev_t device() const { return status_.st_dev; }
  ino_t inode() const { return status_.st_ino; }

 private:
  struct stat status_;
};

}  // namespace ryv::fs
