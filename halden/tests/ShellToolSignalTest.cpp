// The SDK's sh tools clean up when a signal ends them as when they end:
// dash runs the EXIT trap on exit only, so INT and TERM exit through it,
// with 130 and 143. Each tool is stopped while a program it runs blocks
// (a stand-in for gpg, gpgv or sha256sum, which the real tool cannot be
// made to do), its whole process group signalled as Ctrl-C or a service
// manager would.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SigningKeys.h"
#include "TestSupport.h"
#include "ryvpal/fs/Dir.h"
#include "ryvpal/fs/Ops.h"

extern char** environ;

namespace {

using ryv::test::TempDir;

// The names in `dir`.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  ryv::fs::Dir listing(dir);
  while (listing.nextEntry())
    names.push_back(listing.entryName());
  return names;
}

// Runs `command` in a process group of its own with `path` as its search
// path and `tmp` as TMPDIR; once `started` exists, signals the group with
// `signal`; the tool's exit status.
int stopWhenStarted(const std::vector<std::string>& command, const std::string& path,
                    const std::string& tmp, const std::string& started, int signal) {
  std::vector<std::string> env = {"PATH=" + path, "TMPDIR=" + tmp, "LC_ALL=C"};
  std::vector<char*> argv, envp;
  for (const std::string& word : command)
    argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  for (const std::string& entry : env)
    envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attributes, &all);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    ADD_FAILURE() << "cannot start " << command[0];
    return -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ryv::fs::exists(started) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(ryv::fs::exists(started)) << command[0] << " never reached the blocking program";
  ::kill(-pid, signal);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

class ShellToolSignal : public ryv::test::SignedRoutineTest {};

TEST_F(ShellToolSignal, SignalsEndThemThroughTheirCleanUp) {
  TempDir dir;
  ryv::test::makeDir(dir / "payload");
  ryv::test::writeFile(dir / "payload/file", "contents\n");
  ryv::test::makeDir(dir / "out");
  const struct {
    const char* tool;
    std::vector<std::string> arguments;
    const char* blocking;
    std::string leftovers;  // a directory that must be as empty afterwards as before
  } cases[] = {
      {"sign-installer", {signedInstaller(), "vendor@ryv.example", dir / "resigned"}, "gpg", ""},
      {"verify-installer", {signedInstaller(), vendorKeyring()}, "gpgv", ""},
      {"files-sbom", {dir / "payload", "zdm", "2.10", dir / "out/sbom.json"}, "sha256sum",
       dir / "out"},
  };
  for (const auto& c : cases) {
    for (const int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(c.tool) + (signal == SIGINT ? " INT" : " TERM"));
      TempDir tmp, bin;
      // Every program but the blocking one as it is; that one says it
      // started and waits.
      ryv::fs::Dir usrBin("/usr/bin");
      while (usrBin.nextEntry()) {
        const std::string name = usrBin.entryName();
        if (name != c.blocking) ryv::test::makeLink(bin / name, "/usr/bin/" + name);
      }
      ryv::test::writeFile(bin / c.blocking,
                           "#!/bin/sh\n: >'" + dir / "started" + "'\nexec sleep 60\n", 0755);
      std::vector<std::string> command = {"/bin/sh", std::string(SDK_BIN_DIR "/") + c.tool};
      command.insert(command.end(), c.arguments.begin(), c.arguments.end());
      const int status = stopWhenStarted(command, bin.path(), tmp.path(), dir / "started", signal);
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
      EXPECT_EQ(128 + signal, WEXITSTATUS(status));
      EXPECT_TRUE(entries(tmp.path()).empty()) << "left in TMPDIR: " << entries(tmp.path())[0];
      EXPECT_TRUE(entries(dir / "out").empty()) << "left beside the output";
      ::unlink((dir / "started").c_str());
    }
  }
}

}  // namespace
