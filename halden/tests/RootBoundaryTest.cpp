// The root process trusts nothing an account prepared: its environment,
// its PATH and the tools it could plant there. Each case is tried as the
// account of a narrow sudo rule (or su) would try it.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InstallerRun.h"
#include "PrivateMounts.h"
#include "SudoAccount.h"
#include "TestSupport.h"
#include "ryvpal/fs/Ops.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using ryv::test::AccountWork;
using ryv::test::giveToAccount;
using ryv::test::InstallerCall;
using ryv::test::readFile;
using ryv::test::SudoCopy;
using ryv::test::TempDir;
using ryv::test::writeFile;

constexpr const char* kRootPath =
    "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\n";

// A script that appends the user id it runs as to `record`, then runs
// `then` (a command line, or nothing).
std::string recorder(const std::string& record, const std::string& then = "") {
  return "#!/bin/sh\n/usr/bin/id -u >>'" + record + "'\n" + then + "\n";
}

// The variables an account would use to steer programs run as root.
std::vector<std::string> steeringVariables(const AccountWork& work) {
  return {"TAR_OPTIONS=--checkpoint=1 --checkpoint-action=exec=" + work / "x.sh",
          "TAPE=" + work / "tape",
          "GZIP=-S .evil",
          "BASH_ENV=" + work / "x.sh",
          "ENV=" + work / "x.sh",
          "CDPATH=" + work.path(),
          "PYTHONPATH=" + work.path(),
          "PERL5LIB=" + work.path(),
          "SHELLOPTS=xtrace",
          "TMPDIR=" + work.path(),
          "LANGUAGE=de:..",
          "RYV_TEST_ROUTINE_EXIT=9"};
}

// Whether the script the steering variables name ran as root: the account's
// own programs may run it as the account.
bool ranAsRoot(const AccountWork& work) {
  return ("\n" + readFile(work / "x.ran")).find("\n0\n") != std::string::npos;
}

// Through the narrow rule the account's variables stay behind with sudo;
// through a SETENV rule the account hands them to the root process itself,
// which drops them. Either way the routine runs as root with the root
// environment only, and nothing the variables name runs as root.
TEST(RootBoundary, AccountsVariablesNeverReachTheRootProcess) {
  const struct {
    const char* name;
    const char* rule;
    bool setBySudo;
  } cases[] = {
      {"reinvoked through the narrow rule", "nopasswd", false},
      {"started by sudo with the variables (SETENV rule)", "setenv", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SudoCopy installer(c.rule);
    const AccountWork work;
    writeFile(work / "x.sh", recorder(work / "x.ran"), 0755);
    giveToAccount(work / "x.sh");
    InstallerCall call = work.callOf(installer);
    call.arguments = {"--batch"};
    if (c.setBySudo) {
      call.installer = "/usr/bin/sudo";
      call.arguments = steeringVariables(work);
      call.arguments.insert(call.arguments.end(), {installer.path(), "--batch"});
    } else {
      call.env = steeringVariables(work);
    }
    call.routine = {"ENV=" + work / "routine-env", "UID=" + work / "uid", "LOG=" + work / "log"};
    const auto run = work.run(call);
    EXPECT_EQ(0, run.code) << run.out << run.err;
    EXPECT_EQ("0\n", readFile(work / "uid").substr(0, 2)) << "the routine runs as root";
    const std::string env = "\n" + readFile(work / "routine-env");
    EXPECT_THAT(env, HasSubstr(std::string("\n") + kRootPath));
    EXPECT_THAT(env, HasSubstr("\nHOME=/root\n"));
    for (const std::string& variable : steeringVariables(work)) {
      const std::string name = variable.substr(0, variable.find('=') + 1);
      EXPECT_THAT(env, Not(HasSubstr("\n" + name))) << env;
    }
    // sudo's account is read by the root process, not handed on.
    EXPECT_THAT(env, Not(HasSubstr("\nSUDO_"))) << env;
    EXPECT_FALSE(ranAsRoot(work)) << readFile(work / "x.ran");
    // TMPDIR did not move root's unpacked data into the account's directory.
    EXPECT_THAT(readFile(work / "log"), HasSubstr("\n/tmp/ryv_install."));
  }
}

// Catalogues an account prepared never speak for root. Through a SETENV
// rule the account names a root-owned catalogue directory (like /home)
// that holds its own directory, and a language that leads there, or out of
// the catalogue directory; root uses only catalogues that are root's alone
// and otherwise its own, extracted from the payload.
TEST(RootBoundary, RootShowsNoCatalogueAnAccountPrepared) {
  const SudoCopy installer("setenv");
  const AccountWork work;
  TempDir home;
  ASSERT_EQ(0, ::chmod(home.path().c_str(), 0755));
  ryv::test::makeDir(home / "deploy");
  ryv::test::makeDir(home / "deploy/LC_MESSAGES");
  // The German texts, where the account's language would find them.
  writeFile(home / "deploy/LC_MESSAGES/installer.mo",
            readFile(RYV_BUILD_I18N_DIR "/de/LC_MESSAGES/installer.mo"));
  for (const char* path : {"deploy", "deploy/LC_MESSAGES", "deploy/LC_MESSAGES/installer.mo"})
    giveToAccount(home / path);
  const struct {
    const char* name;
    std::vector<std::string> variables;
    const char* step;
  } cases[] = {
      {"the account's catalogue directory",
       {"LANG=en_US.UTF-8", "LANGUAGE=deploy", "RYV_I18N_DIR=" + home.path()},
       "Verfying contained installation data... succeeded"},
      {"a language that leads out of root's catalogues",
       {"LANG=de_DE.UTF-8", "LANGUAGE=de:.."},
       "Prüfe enthaltene Installationsdaten... erfolgreich"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerCall call = work.callOf(installer);
    call.buildCatalogues = false;
    call.installer = "/usr/bin/sudo";
    call.arguments = c.variables;
    call.arguments.insert(call.arguments.end(), {installer.path(), "--verify"});
    const auto run = work.run(call);
    EXPECT_EQ(0, run.code) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr(c.step)) << run.out;
  }
}

// Root started with an account's directory first on PATH (su without -l,
// a root shell after a plain su) uses none of the tools planted there,
// whether the process is the first one or a reinvoked one.
TEST(RootBoundary, RootRunsNoToolFromTheCallersPath) {
  const struct {
    const char* name;
    std::vector<std::string> tail;
  } cases[] = {
      {"first process", {}},
      {"reinvoked process", {"--", "--reinvoked"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
    const std::string bin = dir / "bin";
    ryv::test::makeDir(bin);
    for (const char* tool : {"tar", "sha256sum", "rm", "sh", "gpgv", "sqv", "id"}) {
      writeFile(bin + "/" + tool,
                recorder(dir / "planted.ran", "exec '" + ryv::fs::findProgram(tool) + "' \"$@\""),
                0755);
      giveToAccount(bin + "/" + tool);
    }
    giveToAccount(bin);
    InstallerCall call;
    call.installer = RYV_TEST_INSTALLER_ROUTINE;
    call.buildCatalogues = false;
    call.path = bin + ":/usr/bin:/bin";
    call.arguments = {"--batch"};
    call.arguments.insert(call.arguments.end(), c.tail.begin(), c.tail.end());
    call.routine = {"LOG=" + dir / "log"};
    const auto run = ryv::test::runInstaller(call);
    EXPECT_EQ(0, run.code) << run.out << run.err;
    EXPECT_TRUE(ryv::fs::exists(dir / "log")) << "the routine ran";
    EXPECT_FALSE(ryv::fs::exists(dir / "planted.ran")) << readFile(dir / "planted.ran");
  }
}

// A directory of the fixed search path that another account could write to
// is passed over: a tar planted in a world-writable /usr/local/bin does not
// run, the real one further on does.
TEST(RootBoundary, WritableDirectoryOnTheRootPathIsPassedOver) {
  if (!ryv::test::privateMountsUsable()) GTEST_SKIP() << "no private mount namespace here";
  TempDir dir;
  writeFile(dir / "tar", recorder(dir / "planted.ran", "exec /usr/bin/tar \"$@\""), 0755);
  InstallerCall call;
  call.installer = RYV_TEST_INSTALLER_ROUTINE;
  call.arguments = {"--batch"};
  call.routine = {"LOG=" + dir / "log"};
  const auto run =
      ryv::test::runWithPrivateMounts("mount -t tmpfs -o mode=0777 tmpfs /usr/local/bin\ncp '" +
                                          dir / "tar" + "' /usr/local/bin/tar",
                                      call);
  EXPECT_EQ(0, run.code) << run.out << run.err;
  EXPECT_TRUE(ryv::fs::exists(dir / "log")) << "the routine ran";
  EXPECT_FALSE(ryv::fs::exists(dir / "planted.ran"));
}

// su hands its environment to root's shell: the account's BASH_ENV would run
// as root before the installer. The first process starts su with the root
// environment only. The recording su here runs its command with bash as the
// account, as root's shell would run it.
TEST(RootBoundary, SuGetsNoneOfTheAccountsEnvironment) {
  const SudoCopy installer("nopasswd");
  const AccountWork work;
  writeFile(work / "bin/su",
            "#!/bin/sh\nenv >'" + work / "su-env" + "'\nprintf '%s' \"$2\" >'" +
                work / "su-command" + "'\n" +
                "[ \"$1\" = -c ] || exit 97\nexec /bin/bash -c \"$2\"\n",
            0755);
  writeFile(work / "x.sh", recorder(work / "x.ran"), 0755);
  giveToAccount(work / "x.sh");
  InstallerCall call = work.callOf(installer);
  call.arguments = {"--batch", "--su", "--tempdir", work / "unpacked"};
  call.env = {"BASH_ENV=" + work / "x.sh", "TAR_OPTIONS=--checkpoint=1"};
  call.routine = {"LOG=" + work / "log"};
  const auto run = work.run(call);
  EXPECT_EQ(0, run.code) << run.out << run.err;
  const std::string env = readFile(work / "su-env");
  EXPECT_THAT(env, HasSubstr(kRootPath));
  EXPECT_THAT(env, Not(HasSubstr("BASH_ENV="))) << env;
  EXPECT_THAT(env, Not(HasSubstr("TAR_OPTIONS="))) << env;
  EXPECT_FALSE(ryv::fs::exists(work / "x.ran")) << "BASH_ENV ran in su's shell";
  // The command su ran is the reinvocation, which names the account it
  // works for: the routine ran.
  EXPECT_THAT(readFile(work / "su-command"),
              HasSubstr("'--' '--reinvoked' '--for-uid' '" +
                        std::to_string(ryv::test::testAccount()->pw_uid) + "'"));
  EXPECT_TRUE(ryv::fs::exists(work / "log"));
}

}  // namespace
