#pragma once

#include <unistd.h>

#include <string>

#include "ChildComm.h"
#include "InstallerRun.h"
#include "TestSupport.h"
#include "ryvpal/fs/Ops.h"

namespace ryv::test {

// Whether a test can give an installer a mount namespace of its own, where
// it mounts small, "noexec" or read-only file systems and binds files over
// system files without touching this machine: root, unshare, and mounts
// that can be made private (not so in a plain chroot).
inline bool privateMountsUsable() {
  static const bool usable = [] {
    if (::geteuid() != 0 || fs::findProgram("unshare").empty()) return false;
    TempDir dir;
    aux::ChildComm probe;
    probe.args = {fs::findProgram("unshare"),
                  "-m",
                  "--propagation",
                  "private",
                  "mount",
                  "-t",
                  "tmpfs",
                  "tmpfs",
                  dir.path()};
    const std::string none;
    std::string out, err;
    return probe.pipe(&none, &out, &err);
  }();
  return usable;
}

// Runs `call` in a mount namespace of its own: a shell in call.cwd runs the
// commands `setUp`, then the installer, then `after`, and ends with the
// installer's exit code. The installer's path, when relative, counts from
// the shell's working directory, which stays reachable when a mount hides
// the path that led to it.
inline InstallerRun runWithPrivateMounts(const std::string& setUp, InstallerCall call,
                                         const std::string& after = "") {
  const std::string script =
      "set -e\n" + setUp + "\nset +e\n\"$0\" \"$@\"\ncode=$?\n" + after + "\nexit $code\n";
  call.arguments.insert(call.arguments.begin(), {"-m", "--propagation", "private", "/bin/sh", "-c",
                                                 script, call.installer});
  call.installer = fs::findProgram("unshare");
  return runInstaller(call);
}

}  // namespace ryv::test
