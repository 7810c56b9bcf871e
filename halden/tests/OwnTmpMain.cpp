// The entry point of the installer tests. Where the machine lets it (root,
// and mounts that can be made private to a mount namespace), the test
// process and everything it starts get a /tmp and a /run/ryv of their own:
// the leftovers a test looks for in /tmp and the installation lock its
// installers take are its alone, whatever other installers run on the
// machine meanwhile. Elsewhere (a plain chroot, an ordinary account) the
// tests use the machine's.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// Whether this process can have a mount namespace whose mounts stay
// private, asked of a child first: in a plain chroot "/" is no mount point
// and cannot be made private, and a namespace of its own would still change
// how the kernel names this process's files (/proc/self/exe).
bool privateMountsWork() {
  const pid_t child = ::fork();
  if (child == 0) {
    const bool made = ::unshare(CLONE_NEWNS) == 0 &&
                      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    ::_exit(made ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

void takeOwnTmpAndLockDir() {
  if (::geteuid() != 0 || !privateMountsWork()) return;
  // The lock's directory as an installation makes it, to mount over.
  ::mkdir("/run/ryv", 0700);
  if (::unshare(CLONE_NEWNS) != 0) return;
  // Nothing mounted here may propagate to the machine's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
  if (::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) return;
  ::mount("tmpfs", "/run/ryv", "tmpfs", 0, "mode=0700");
}

}  // namespace

int main(int argc, char** argv) {
  takeOwnTmpAndLockDir();
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
