#include "app/restore/BackupArchive.h"

#include <unistd.h>

#include <cstring>

#include "InstallerText.h"
#include "app/trust/TrustRefusal.h"
#include "ryvpal/Errors.h"
#include "ryvpal/ShownText.h"
#include "ryvpal/fs/HeldDir.h"
#include "ryvpal/fs/Info.h"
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
  const auto foreign = [&](const char* place) {
    return installerFormat(
               "Refusing to restore: the backup archive '%1$s' can be changed by another account "
               "than root through '%2$s'.",
               shownName(path).c_str(), place) +
           std::string(" ") + advice;
  };
  // The archive is walked to and held, then looked at, and opened only as
  // the regular file it is: a FIFO or device is never opened.
  const fs::TrustedPlace place =
      fs::holdTrusted(fs::Path(path).makeAbsolute(), fs::TrustRule::of(0));
  if (place.refused) return trustRefusal(path, place.refused, foreign);
  if (!place.file.isOpen() || !fs::Info(place.file.fd()).isRegular()) {
    const std::string refusal =
        installerFormat("Refusing to restore: the backup archive '%s' is no regular file.",
                        shownName(path).c_str());
    return Refusal{refusal + " " + advice};
  }
  file_ = fs::reopenRegular(place.file.fd());
  compression_ = compressionOf(fd());
  return std::nullopt;
}

void BackupArchive::rewind() const {
  checkCall(::lseek(fd(), 0, SEEK_SET), "rewind");
}

}  // namespace ryv
