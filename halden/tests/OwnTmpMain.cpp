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
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

void takeOwnTmpAndLockDir() {
  if (::geteuid() != 0) return;
  // The lock's directory as an installation makes it, to mount over.
  ::mkdir("/run/ryv", 0700);
  if (::unshare(CLONE_NEWNS) != 0) return;
  // Nothing mounted here may propagate to the machine's namespace: where
  // the mounts stay shared, nothing is mounted.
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
