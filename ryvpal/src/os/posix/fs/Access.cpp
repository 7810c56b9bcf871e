/*
 * Prints an Access record (owner, group and mode bits) as text and applies it to paths and open
 * descriptors. An owner or group of -1 prints as "-". When applied, -1 means the process's
 * effective user or group. The mode is always set, and ownership is set only when at least one of
 * the two ids is given.
 */
#include "ryvpal/fs/Access.h"

#include <sys/stat.h>
#include <unistd.h>

#include "ryvpal/Errors.h"

namespace ryv::fs {

std::string Access::text() const {
  std::string text = owner == -1 ? "-" : std::to_string(owner);
  text += ':';
  text += group == -1 ? "-" : std::to_string(group);
  text += ' ';
  static const char kLetters[] = "rwx";
  // Bits 8 down to 0 give nine letters, and (8 - bit) % 3 picks r, w or x. For example, mode 0754
  // with no owner or group gives "-:- rwxr-xr--".
  for (int bit = 8; bit >= 0; --bit)
    text += (mode & (1 << bit)) ? kLetters[(8 - bit) % 3] : '-';
  return text;
}

namespace {

// -1 stands for the process's effective user or group.
uid_t ownerOf(const Access& access) {
  return access.owner == -1 ? ::geteuid() : static_cast<uid_t>(access.owner);
}
gid_t groupOf(const Access& access) {
  return access.group == -1 ? ::getegid() : static_cast<gid_t>(access.group);
}

bool givesOwnership(const Access& access) {
  return access.owner != -1 || access.group != -1;
}

}  // namespace

void setOwnership(const Path& path, const Access& access) {
  if (::chown(path.c_str(), ownerOf(access), groupOf(access)) != 0)
    RYV_RAISE(FsError(path), "setOwnership");
}

void setOwnership(int fd, const Access& access) {
  checkCall(::fchown(fd, ownerOf(access), groupOf(access)), "setOwnership");
}

void setAccess(const Path& path, const Access& access) {
  if (::chmod(path.c_str(), access.mode) != 0) RYV_RAISE(FsError(path), "setAccessPriv");
  if (givesOwnership(access)) setOwnership(path, access);
}

void setAccess(int fd, const Access& access) {
  checkCall(::fchmod(fd, access.mode), "setAccessPriv");
  if (givesOwnership(access)) setOwnership(fd, access);
}

// Returns the previous mask. The mode bits of `access` become the new mask.
int setUmask(const Access& access) {
  return ::umask(access.mode);
}

}  // namespace ryv::fs
