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

constexpr const char* kUnpackRefusal =
    "' can be changed by another account than root. Unpacking "
    "needs no root rights: run the installer as the account "
    "that owns the directory.";

// -x through sudo, with or without the marker the account typed: root
// unpacks into no directory of the account's and never runs the routine
// from there. The refusal names the directory and says that -x needs no
// root rights; nothing is written there.
TEST(AccountCommandLine, RootUnpacksIntoNoDirectoryOfTheAccounts) {
  if (!ryv::test::sudoUsable()) GTEST_SKIP() << "no sudo or test account";
  const SudoCopy installer("nopasswd");
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    // The directory named, below the work directory.
    const char* dir;
    bool exists;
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AccountWork work;
    if (c.exists) {
      ryv::test::makeDir(work / c.dir);
      giveToAccount(work / c.dir);
    }
    InstallerCall call = work.sudoCall(installer, c.arguments);
    call.routine = {"LOG=" + work / "routine-log"};
    const auto run = work.run(call);
    EXPECT_EQ(2, run.code) << run.out << run.err;
    EXPECT_THAT(unwrapped(run.err), HasSubstr("Refusing to unpack into '" + work / c.dir +
                                              "' as root: '" + work.path() + kUnpackRefusal))
        << run.err;
    EXPECT_FALSE(ryv::fs::exists(work / "routine-log")) << "the routine ran";
    if (c.exists) {
      EXPECT_TRUE(ryv::fs::Dir::isEmpty(work / c.dir)) << "root wrote into the account's directory";
    } else {
      EXPECT_FALSE(ryv::fs::exists(work / c.dir));
    }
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

}  // namespace
