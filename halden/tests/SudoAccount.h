#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "InstallerRun.h"
#include "TestSupport.h"
#include "ryvpal/fs/Ops.h"

// An unprivileged account's runs of an installer that gains root rights
// through the real sudo, under the rules the test set-up gives the account
// for copies in RYV_SUDO_DIR.
namespace ryv::test {

// A copy of an installer (the routine test installer unless told) in the
// sudo rules' directory `rule` ("nopasswd", "setenv" or "password"), removed
// with the object.
class SudoCopy {
 public:
  explicit SudoCopy(const std::string& rule,
                    const std::string& installer = RYV_TEST_INSTALLER_ROUTINE) {
    std::string templ = std::string(RYV_SUDO_DIR) + "/" + rule + "/installer.XXXXXX";
    const int fd = ::mkstemp(templ.data());
    if (fd != -1) ::close(fd);
    path_ = templ;
    writeFile(path_, readFile(installer), 0755);
  }
  ~SudoCopy() { ::unlink(path_.c_str()); }
  SudoCopy(const SudoCopy&) = delete;
  SudoCopy& operator=(const SudoCopy&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A directory of the test account's own below a private one: its working
// directory, its logs and a recording "sudo" first on its PATH, which
// writes its arguments to "sudo-args" and its environment to "sudo-env", a
// line each, and runs the real sudo.
class AccountWork {
 public:
  AccountWork() {
    ::chmod(top_.path().c_str(), 0755);
    makeDir(path());
    makeDir(path() + "/bin");
    writeFile(path() + "/bin/sudo",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" >\"${0%/bin/sudo}/sudo-args\"\n"
              "env >\"${0%/bin/sudo}/sudo-env\"\nexec /usr/bin/sudo \"$@\"\n",
              0755);
    if (const passwd* account = testAccount()) {
      ::chown(path().c_str(), account->pw_uid, account->pw_gid);
    }
  }

  std::string path() const { return top_ / "work"; }
  // A directory of root's that only root can change, above the work
  // directory: where root may install for the account.
  std::string rootsDir() const { return top_.path(); }
  std::string operator/(const std::string& name) const { return path() + "/" + name; }

  // A call of `installer`, to be run with run().
  InstallerCall callOf(const SudoCopy& installer) const {
    InstallerCall call;
    call.installer = installer.path();
    return call;
  }

  // `sudo <installer> <arguments>`, as the account's narrow rule lets it
  // run the installer as root from the start; to be run with run().
  InstallerCall sudoCall(const SudoCopy& installer,
                         const std::vector<std::string>& arguments) const {
    InstallerCall call;
    call.installer = "/usr/bin/sudo";
    call.arguments = {installer.path()};
    call.arguments.insert(call.arguments.end(), arguments.begin(), arguments.end());
    return call;
  }

  // `call` made one that runs as the test account in `cwd` (this directory
  // unless given), with the recording sudo first on its PATH.
  InstallerCall asAccount(InstallerCall call, const std::string& cwd = "") const {
    call.path = path() + "/bin:/usr/bin:/bin";
    call.cwd = cwd.empty() ? path() : cwd;
    return accountCall(call);
  }

  // Runs `call` as asAccount makes it.
  InstallerRun run(const InstallerCall& call, const std::string& cwd = "") const {
    return runInstaller(asAccount(call, cwd));
  }

  // Runs the shell script `script` as the test account; its exit code.
  static int shell(const std::string& script) {
    InstallerCall call;
    call.installer = "/bin/sh";
    call.arguments = {"-c", script};
    call.buildCatalogues = false;
    return runInstaller(accountCall(call)).code;
  }

 private:
  TempDir top_;
};

// Hands `path` (a link itself, not what it leads to) to the test account,
// as if it had made it.
inline void giveToAccount(const std::string& path) {
  const passwd* account = testAccount();
  ASSERT_NE(nullptr, account);
  ASSERT_EQ(0, ::lchown(path.c_str(), account->pw_uid, account->pw_gid)) << path;
}

// Whether sudo and the rules for the test account are there.
inline bool sudoUsable() {
  return ryv::fs::exists("/usr/bin/sudo") && ryv::fs::exists("/etc/sudoers.d/ryv-test-rules") &&
         testAccount() != nullptr;
}

}  // namespace ryv::test
