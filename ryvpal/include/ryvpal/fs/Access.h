#pragma once

#include <ostream>
#include <string>

#include "ryvpal/fs/Path.h"

namespace ryv::fs {

// Access rights to give to a new or existing entry. An owner or group of -1
// is not given.
struct Access {
  int owner = -1;
  int group = -1;
  int mode = 0;

  // "0:0 rwxr-x---": owner or "-", ":", group or "-", blank, permission bits.
  std::string text() const;
};

inline std::ostream& operator<<(std::ostream& os, const Access& a) {
  return os << a.text();
}

// Sets the mode and, when owner or group is given, the ownership.
void setAccess(const Path& path, const Access& access);
void setAccess(int fd, const Access& access);
// Changes owner and group; -1 stands for the process's effective user or group.
void setOwnership(const Path& path, const Access& access);
void setOwnership(int fd, const Access& access);
// Sets the file creation mask to the record's mode; returns the previous mask.
int setUmask(const Access& access);

}  // namespace ryv::fs
