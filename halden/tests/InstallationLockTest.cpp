// One installation of a product at a time: the root process holds
// /run/ryv/<code>.lock from before unpacking until after the clean-up.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ChildComm.h"
#include "InstallerRun.h"
#include "PrivateMounts.h"
#include "TestSupport.h"
#include "TmpEntries.h"
#include "ryvpal/fs/Ops.h"

using ::testing::EndsWith;
using ::testing::HasSubstr;

namespace {

using ryv::test::InstallerCall;
using ryv::test::readFile;
using ryv::test::TempDir;

const std::string kBusy =
    "Another installation of RYV Trusted Zone Probe Server is running (process ";

// A run that holds the lock (the test routine, waiting) makes others of
// the product refuse at once, naming it. Three runs into one directory at
// the same time leave one complete tree and nothing half-made beside it.
TEST(InstallationLock, OneInstallationOfAProductAtATime) {
  TempDir dir;
  const std::string target = dir / "same";
  {
    const std::string caller = dir / "caller";
    ryv::aux::ChildComm holder;
    holder.args = {RYV_TEST_INSTALLER_ROUTINE, "--batch", "--tempdir", dir / "unpacked"};
    holder.env = {"LANG=C", "PATH=/usr/bin:/bin"};
    const ryv::test::RoutineSettings routine({"CALLER=" + caller, "DELAY=5"});
    ryv::test::startInBackground(holder, dir.path());
    const std::string recorded = ryv::test::waitForRoutine(caller);
    ASSERT_FALSE(recorded.empty()) << "the routine did not start";
    // The process that runs the routine holds the lock.
    const int runner = std::stoi(recorded);
    InstallerCall call;
    call.arguments = {"--batch", "--dir", target};
    const auto refused = ryv::test::runInstaller(call);
    EXPECT_EQ(2, refused.code) << refused.out;
    EXPECT_THAT(ryv::test::unwrapped(refused.err),
                HasSubstr(kBusy + std::to_string(runner) + "). Try again when it has finished."));
    EXPECT_FALSE(ryv::fs::exists(target));
    holder.wait();
    EXPECT_EQ(0, holder.result().code());
  }

  std::vector<ryv::aux::ChildComm> runs(3);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    runs[i].args = {RYV_INSTALLER, "--batch", "--dir", target};
    runs[i].env = {"LANG=C", "PATH=/usr/bin:/bin", "RYV_I18N_DIR=" RYV_BUILD_I18N_DIR};
    const std::string output = dir / ("run" + std::to_string(i));
    ryv::test::makeDir(output);
    ryv::test::startInBackground(runs[i], output);
  }
  int succeeded = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    runs[i].wait();
    const int code = runs[i].result().code();
    const std::string err = readFile(dir / ("run" + std::to_string(i)) + "/err");
    if (code == 0) {
      ++succeeded;
    } else {
      EXPECT_EQ(2, code) << err;
      EXPECT_THAT(err, HasSubstr(kBusy));
    }
  }
  EXPECT_GE(succeeded, 1);
  EXPECT_TRUE(ryv::fs::exists(target + "/bin/zdm-sentinel"));
  EXPECT_TRUE(ryv::fs::exists(target + "/share/doc/README"));
  EXPECT_THAT(ryv::test::entriesIn(target, "same.new"), ::testing::IsEmpty());
  EXPECT_THAT(ryv::test::entriesIn(dir.path(), "same.new"), ::testing::IsEmpty());
}

// The lock's directory is made for root alone when missing; one that
// another account could change, or a link in the lock's place, refuses the
// run before anything is unpacked. Each case has a /run of its own.
TEST(InstallationLock, UnfitLockPlacesAreRefused) {
  if (!ryv::test::privateMountsUsable()) GTEST_SKIP() << "no private mount namespace here";
  const struct {
    const char* name;
    const char* setUp;
    int code;
    const char* says;
    const char* after;  // what the shell prints after the run
  } cases[] = {
      {"missing directory", "", 0, "", "700 root"},
      {"directory others can write", "mkdir -m 1777 /run/ryv", 2,
       "The lock directory '/run/ryv' is no directory of root's that only root can change.",
       "1777 root"},
      {"directory is a link", "ln -s /tmp /run/ryv", 2,
       "The lock directory '/run/ryv' is no directory of root's", "777 root"},
      {"lock is a link", "mkdir -m 700 /run/ryv; ln -s /etc/passwd /run/ryv/zdm.lock", 2,
       "The installation lock '/run/ryv/zdm.lock' could not be taken: '/run/ryv/zdm.lock': ",
       "700 root"},
  };
  const std::string passwd = readFile("/etc/passwd");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    InstallerCall call;
    call.arguments = {"--batch", "--dir", dir / "zdm"};
    const auto run = ryv::test::runWithPrivateMounts(
        std::string("mount -t tmpfs -o mode=0755 tmpfs /run\n") + c.setUp, call,
        "echo; stat -c '%a %U' /run/ryv");
    EXPECT_EQ(c.code, run.code) << run.err;
    EXPECT_THAT(ryv::test::unwrapped(run.err), HasSubstr(c.says));
    EXPECT_THAT(run.out, EndsWith(std::string("\n") + c.after + "\n"));
    EXPECT_EQ(c.code == 0, ryv::fs::exists(dir / "zdm/bin/zdm-sentinel"));
  }
  EXPECT_EQ(passwd, readFile("/etc/passwd"));
}

}  // namespace
