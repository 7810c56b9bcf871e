// Through the narrow sudo rule the account writes root's whole command line:
// every location and the reinvocation marker itself. Root writes into and
// runs from no place the account could change, whatever it typed.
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
#include "ryvpal/fs/Dir.h"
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
using ryv::test::unwrapped;

constexpr const char* kUnpackForAccount =
    "Refusing to unpack as root for another account: unpacking needs no root rights. Run the "
    "installer with -x as that account, without sudo or su.";

constexpr const char* kUnpackForAccountInGerman =
    "Das Entpacken als root für ein anderes Konto wird verweigert: Entpacken braucht keine "
    "Root-Rechte.";

constexpr const char* kUnpackRefusal =
    "' can be changed by another account than root. Unpacking "
    "needs no root rights: run the installer as the account "
    "that owns the directory.";

// -x through sudo, with or without the marker the account typed: a root
// process that works for an account does not unpack at all, since
// unpacking needs no root rights. It says so before anything is made:
// nothing lands in the account's directory, and no system path it names
// (the installation lock, a trusted keyring) is made a directory that
// would stop every later run.
TEST(AccountCommandLine, RootUnpacksNothingForAnAccount) {
  if (!ryv::test::sudoUsable()) GTEST_SKIP() << "no sudo or test account";
  const SudoCopy installer("nopasswd");
  const bool etcRyv = ryv::fs::exists("/etc/ryv");
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    // The directory named, below the work directory unless absolute.
    std::string dir;
    bool exists;
    std::string lang = "C";
    const char* says = kUnpackForAccount;
  } cases[] = {
      {"the account's empty directory", {"--batch", "-x", "xr"}, "xr", true},
      {"a new directory below the account's",
       {"--batch", "-x", "xn/deeper", "--dir", "/opt/x"},
       "xn/deeper",
       false},
      {"with the marker typed",
       {"--batch", "-x", "xs", "--dir", "/opt/x", "--", "--reinvoked"},
       "xs",
       true},
      {"the installation lock",
       {"--batch", "-x", "/run/ryv/zdm.lock", "--", "--reinvoked"},
       "/run/ryv/zdm.lock",
       false},
      {"a trusted keyring",
       {"--batch", "-x", "/etc/ryv/trusted.d/a.gpg", "--", "--reinvoked"},
       "/etc/ryv/trusted.d/a.gpg",
       false},
      {"in German, from the process the language set-up runs again",
       {"--batch", "-x", "xg"},
       "xg",
       true,
       "de_DE.UTF-8",
       kUnpackForAccountInGerman},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AccountWork work;
    const std::string dir = c.dir.front() == '/' ? c.dir : work / c.dir;
    if (c.exists) {
      ryv::test::makeDir(dir);
      giveToAccount(dir);
    }
    InstallerCall call = work.sudoCall(installer, c.arguments);
    call.routine = {"LOG=" + work / "routine-log"};
    call.lang = c.lang;
    call.buildCatalogues = false;
    const auto run = work.run(call);
    EXPECT_EQ(2, run.code) << run.out << run.err;
    EXPECT_THAT(unwrapped(run.err), HasSubstr(c.says)) << run.err;
    EXPECT_THAT(run.out, Not(HasSubstr("Unpacking installation data")));
    EXPECT_FALSE(ryv::fs::exists(work / "routine-log")) << "the routine ran";
    if (c.exists) {
      EXPECT_TRUE(ryv::fs::Dir::isEmpty(dir)) << "root wrote into the account's directory";
    } else {
      struct stat status;
      EXPECT_FALSE(::stat(dir.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) << dir;
    }
  }
  EXPECT_EQ(etcRyv, ryv::fs::exists("/etc/ryv"));
}

// A root process that su started for an account learns the account from
// the first process, after the marker: it unpacks nothing for it. Typed by
// hand, the switch only restricts; naming root, it changes nothing.
TEST(AccountCommandLine, RootStartedThroughSuForAnAccountUnpacksNothing) {
  TempDir dir;
  const struct {
    const char* name;
    std::string uid;
    int code;
  } cases[] = {
      {"an account", std::to_string(ryv::test::testAccount()->pw_uid), 2},
      {"root", "0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerCall call;
    call.installer = RYV_TEST_INSTALLER_ROUTINE;
    call.arguments = {"--batch", "-x", dir / c.name, "--", "--reinvoked", "--for-uid", c.uid};
    const auto run = ryv::test::runInstaller(call);
    EXPECT_EQ(c.code, run.code) << run.out << run.err;
    EXPECT_EQ(c.code == 2, unwrapped(run.err).find(kUnpackForAccount) != std::string::npos)
        << run.err;
    EXPECT_EQ(c.code == 0, ryv::fs::exists(dir / c.name + "/ryvinst"));
  }
}

// A root process works for the account sudo names only when sudo ran this
// very file: a root shell that sudo started (sudo -i, an automation's
// become) runs the installer as root's own, and so does sudo run by root.
TEST(AccountCommandLine, RootWorksForSudosAccountOnlyWhenSudoRanTheInstaller) {
  TempDir dir;
  const std::string uid = std::to_string(ryv::test::testAccount()->pw_uid);
  const std::string self = RYV_TEST_INSTALLER_ROUTINE;
  const struct {
    const char* name;
    std::vector<std::string> sudo;
    int code;
  } cases[] = {
      {"sudo ran the installer", {"SUDO_UID=" + uid, "SUDO_COMMAND=" + self + " --batch -x x"}, 2},
      {"sudo ran a shell", {"SUDO_UID=" + uid, "SUDO_COMMAND=/bin/bash -c " + self}, 0},
      {"root ran sudo", {"SUDO_UID=0", "SUDO_COMMAND=" + self + " --batch -x x"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerCall call;
    call.installer = self;
    call.arguments = {"--batch", "-x", dir / c.name};
    call.env = c.sudo;
    const auto run = ryv::test::runInstaller(call);
    EXPECT_EQ(c.code, run.code) << run.out << run.err;
    EXPECT_EQ(c.code == 2, unwrapped(run.err).find(kUnpackForAccount) != std::string::npos)
        << run.err;
  }
}

// Root's own -x into a directory only root can change unpacks, below a
// sticky /tmp too; with the marker as well it only unpacks: the routine
// never runs from an -x directory. A sticky or foreign target, or a link
// that another account owns or that leads to its directory, is refused
// before anything is unpacked.
TEST(AccountCommandLine, RootUnpacksOnlyWhereOnlyRootCanChange) {
  const passwd* account = ryv::test::testAccount();
  ASSERT_NE(nullptr, account);
  TempDir dir;
  ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
  ryv::test::makeDir(dir / "shared", 01777);
  ryv::test::makeDir(dir / "foreign");
  giveToAccount(dir / "foreign");
  ryv::test::makeLink(dir / "theirs", dir / "foreign");
  ryv::test::makeLink(dir / "planted", dir / "aimed");
  giveToAccount(dir / "planted");
  const struct {
    const char* name;
    std::string target;
    std::vector<std::string> tail;
    // The place the refusal names; empty when the run unpacks.
    std::string refused;
  } cases[] = {
      {"a new directory", dir / "new", {}, ""},
      {"a new directory, with the marker", dir / "marked", {"--", "--reinvoked"}, ""},
      {"a sticky directory", dir / "shared", {}, dir / "shared"},
      {"below another account's directory", dir / "foreign/x", {}, dir / "foreign"},
      {"root's link to another account's directory", dir / "theirs/x", {}, dir / "foreign"},
      {"another account's link", dir / "planted", {}, dir / "planted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerCall call;
    call.installer = RYV_TEST_INSTALLER_ROUTINE;
    call.arguments = {"--batch", "-x", c.target};
    call.arguments.insert(call.arguments.end(), c.tail.begin(), c.tail.end());
    call.routine = {"LOG=" + dir / "routine-log"};
    const auto run = ryv::test::runInstaller(call);
    EXPECT_FALSE(ryv::fs::exists(dir / "routine-log")) << "the routine ran";
    if (c.refused.empty()) {
      EXPECT_EQ(0, run.code) << run.out << run.err;
      EXPECT_TRUE(ryv::fs::exists(c.target + "/ryvinst/install/ryv.info"));
      continue;
    }
    EXPECT_EQ(2, run.code) << run.out << run.err;
    EXPECT_THAT(unwrapped(run.err), HasSubstr("Refusing to unpack into '" + c.target +
                                              "' as root: '" + c.refused + kUnpackRefusal))
        << run.err;
    EXPECT_FALSE(ryv::fs::exists(dir / "aimed")) << "unpacked through the planted link";
  }
}

// --dir through sudo below the account's home, or through the link to /etc
// it made in a sticky directory, is refused by root before anything is
// unpacked; the routine never runs.
TEST(AccountCommandLine, RootInstallsIntoNoDirectoryTheAccountCanChange) {
  if (!ryv::test::sudoUsable()) GTEST_SKIP() << "no sudo or test account";
  const SudoCopy installer("nopasswd");
  const AccountWork work;
  const std::string shared = work.rootsDir() + "/shared";
  ryv::test::makeDir(shared, 01777);
  ryv::test::makeLink(shared + "/etclink", "/etc");
  giveToAccount(shared + "/etclink");
  const struct {
    const char* name;
    std::string dir;
    std::string refused;
  } cases[] = {
      {"below the account's directory", work / "inst", work.path()},
      {"through the account's link to /etc", shared + "/etclink/zdm", shared + "/etclink"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerCall call = work.callOf(installer);
    call.arguments = {"--batch", "--dir", c.dir};
    call.routine = {"LOG=" + work / "routine-log"};
    const auto run = work.run(call);
    EXPECT_EQ(2, run.code) << run.out << run.err;
    EXPECT_THAT(unwrapped(run.err),
                HasSubstr("Refusing to install into '" + c.dir + "': '" + c.refused +
                          "' can be changed by another account than root."))
        << run.err;
    EXPECT_THAT(run.out, Not(HasSubstr("Unpacking installation data")));
    EXPECT_FALSE(ryv::fs::exists(work / "routine-log")) << "the routine ran";
    EXPECT_FALSE(ryv::fs::exists("/etc/zdm"));
  }
}

// A --keyring the account names is read with the account's own rights:
// through sudo the run says of root's files exactly what the account's own
// run says, whether they exist, what they are or how large; a device is
// looked at, never opened.
TEST(AccountCommandLine, RootReadsNoKeyringTheAccountCannotRead) {
  if (!ryv::test::sudoUsable()) GTEST_SKIP() << "no sudo or test account";
  const SudoCopy installer("nopasswd");
  const AccountWork work;
  TempDir secret;
  ryv::test::writeFile(secret / "large.gpg", std::string(17 * 1024 * 1024, 'k'), 0600);
  ryv::test::writeFile(secret / "small.gpg", "key", 0600);
  ryv::test::makeDir(secret / "dir.gpg");
  TempDir open;
  ASSERT_EQ(0, ::chmod(open.path().c_str(), 0755));
  ryv::test::writeFile(open / "roots.gpg", "key", 0600);
  for (const std::string& keyring :
       {std::string("/etc/shadow"), std::string("/etc/ryv-no-such-keyring.gpg"),
        secret / "large.gpg", secret / "small.gpg", secret / "dir.gpg", secret / "missing.gpg",
        open / "roots.gpg", std::string("/dev/zero")}) {
    SCOPED_TRACE(keyring);
    InstallerCall ownCall = work.callOf(installer);
    ownCall.arguments = {"--verify", "--keyring", keyring};
    const auto own = work.run(ownCall);
    const auto root = work.run(work.sudoCall(installer, {"--verify", "--keyring", keyring}));
    const std::string says = "The keyring '" + keyring + "' is no readable file.\n";
    EXPECT_EQ(2, own.code) << own.out << own.err;
    EXPECT_EQ(2, root.code) << root.out << root.err;
    EXPECT_THAT(own.err, HasSubstr(says));
    EXPECT_THAT(root.err, HasSubstr(says));
  }
}

// With keys in /etc/ryv/trusted.d (a copy of /etc in a mount namespace of
// the run's own) an account's --allow-unsigned and --allow-expired are
// refused before anything is checked: the administrator's keys bind it.
// Root run by root may still override them.
TEST(AccountCommandLine, OnlyRootOverridesTheAdministratorsKeys) {
  if (!ryv::test::sudoUsable()) GTEST_SKIP() << "no sudo or test account";
  if (!ryv::test::privateMountsUsable()) GTEST_SKIP() << "no private mount namespace here";
  const SudoCopy installer("nopasswd");
  const AccountWork work;
  const TempDir dir;
  const std::string keys = "mkdir -p '" + dir / "etc" + "'\nmount -t tmpfs tmpfs '" + dir / "etc" +
                           "'\ncp -a /etc/. '" + dir / "etc" + "'\nmount --bind '" + dir / "etc" +
                           "' /etc\nmkdir -p /etc/ryv/trusted.d\necho key >/etc/ryv/trusted.d/vendor.gpg";
  const struct {
    const char* name;
    bool account;
    std::string setUp;
    const char* override;
    int code;
    std::string says;
  } cases[] = {
      {"the account's --allow-unsigned", true, keys, "--allow-unsigned", 2,
       "Refusing --allow-unsigned for another account: the keys in '/etc/ryv/trusted.d' bind "
       "every account that runs the installer through sudo or su. Only root itself may override "
       "them."},
      {"the account's --allow-expired", true, keys, "--allow-expired", 2,
       "Refusing --allow-expired for another account: the keys in '/etc/ryv/trusted.d' bind"},
      {"root's --allow-unsigned", false, keys, "--allow-unsigned", 0,
       "The installer carries no signature; it is accepted as --allow-unsigned asks."},
      {"the account's --allow-unsigned without the administrator's keys", true, "",
       "--allow-unsigned", 0, "Verfying contained installation data... succeeded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerCall call = work.callOf(installer);
    call.arguments = {"--verify", c.override};
    if (c.account) call = work.asAccount(work.sudoCall(installer, call.arguments));
    const auto run = ryv::test::runWithPrivateMounts(c.setUp, call);
    EXPECT_EQ(c.code, run.code) << run.out << run.err;
    EXPECT_THAT(unwrapped(run.out + run.err), HasSubstr(c.says));
    EXPECT_THAT(run.out, Not(HasSubstr("Checking the vendor's signature")));
  }
}

}  // namespace
