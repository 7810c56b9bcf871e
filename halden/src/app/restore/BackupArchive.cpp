#include "app/restore/BackupArchive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "InstallerText.h"
#include "app/trust/TrustRefusal.h"
#include "ryvpal/Errors.h"
#include "ryvpal/fs/Ops.h"
#include "ryvpal/fs/Path.h"
#include "ryvpal/fs/Trust.h"

namespace ryv {

namespace {

// The first bytes of the compressed formats tar reads, and its switch for each.
struct Magic {
  const char* bytes;
  std::size_t size;
  const char* tarSwitch;
};
constexpr Magic kMagics[] = {
    {"\x1f\x8b", 2, "-z"},
    {"BZh", 3, "-j"},
    {"\xfd"
     "7zXZ\x00",
     6, "-J"},
    {"\x28\xb5\x2f\xfd", 4, "--zstd"},
};

std::string compressionOf(int fd) {
  char head[8] = {};
  const ssize_t got = ::pread(fd, head, sizeof head, 0);
  for (const Magic& magic : kMagics) {
    if (got >= static_cast<ssize_t>(magic.size) && std::memcmp(head, magic.bytes, magic.size) == 0)
      return magic.tarSwitch;
  }
  return "";
}

}  // namespace

MaybeRefusal BackupArchive::open(const std::string& path) {
  const char* const advice = installerText(
      "A copy that belongs to root, in a directory that only root can change, will "
      "do. Nothing was changed.");
  if (!fs::openRegularFile(path, file_)) {
    const std::string refusal = installerFormat(
        "Refusing to restore: the backup archive '%s' is no regular file.", path.c_str());
    return Refusal{refusal + " " + advice};
  }
  const fs::UntrustedPlace untrusted =
      fs::untrustedPlace(fs::Path(path).makeAbsolute(), fs::TrustRule::of(0));
  // The name must still lead to the file opened, which only root could change.
  struct stat named, opened;
  const bool same = ::stat(path.c_str(), &named) == 0 && ::fstat(fd(), &opened) == 0 &&
                    named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
  if (!untrusted && same) {
    compression_ = compressionOf(fd());
    return std::nullopt;
  }
  file_.close();
  const auto foreign = [&](const char* place) {
    return installerFormat(
               "Refusing to restore: the backup archive '%1$s' can be changed by another account "
               "than root through '%2$s'.",
               path.c_str(), place) +
           std::string(" ") + advice;
  };
  return untrusted ? trustRefusal(path, untrusted, foreign) : Refusal{foreign(path.c_str())};
}

void BackupArchive::rewind() const {
  checkCall(::lseek(fd(), 0, SEEK_SET), "rewind");
}

}  // namespace ryv
