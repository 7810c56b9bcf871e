#include "app/routine/InstallationLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "InstallerText.h"
#include "ryvpal/Errors.h"
#include "ryvpal/FailureCause.h"
#include "ryvpal/ShownText.h"
#include "ryvpal/fs/Info.h"
#include "ryvpal/fs/Trust.h"

namespace ryv {

namespace {

constexpr const char* kLockDir = "/run/ryv";

// The process id the holder wrote into the lock; 0 when none can be read.
// The holder writes it right after locking, so an empty file is read again
// for a moment.
int holderOf(int fd) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    if (got > 0) return static_cast<int>(std::strtol(text, nullptr, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

}  // namespace

MaybeRefusal InstallationLock::acquire(const std::string& code, const std::string& productName) {
  const std::string lock = std::string(kLockDir) + "/" + code + ".lock";
  try {
    // The lock is trusted only where no other account could replace it; the
    // directory is made when missing and the lock taken through it.
    fs::TrustedPlace dir =
        fs::holdTrusted(kLockDir, fs::TrustRule{0, 0, false}, fs::MissingEntries::Make, 0700);
    if (dir.refused || !dir.dir.isOpen()) {
      return Refusal{installerFormat(
          "The lock directory '%s' is no directory of root's that only root can change. "
          "Remove or correct it and try again.",
          kLockDir)};
    }
    file_ = fs::File(::openat(dir.dir.fd(), (code + ".lock").c_str(),
                              O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!file_.isOpen()) RYV_RAISE(FsError(lock), "acquire");
    if (!fs::Info(file_.fd()).isRegular()) RYV_RAISE(FsError(lock, EINVAL), "acquire");
    if (!file_.tryLock()) {
      const int holder = holderOf(file_.fd());
      file_.close();
      return Refusal{installerFormat(
          "Another installation of %s is running (process %d). Try again when it has "
          "finished.",
          productName.c_str(), holder)};
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(file_.fd(), 0) != 0 ||
        ::pwrite(file_.fd(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
      RYV_RAISE(FsError(lock), "acquire");
    }
  } catch (const Exception& e) {
    file_.close();
    return Refusal{installerFormat("The installation lock '%1$s' could not be taken: %2$s.",
                                   shownName(lock).c_str(), failurePhrase(e).c_str())};
  }
  return std::nullopt;
}

}  // namespace ryv
