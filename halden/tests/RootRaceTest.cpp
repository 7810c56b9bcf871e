// The account of a narrow sudo rule races the root process: it stalls root
// at a write of its choosing and meanwhile makes, plants or swaps what root
// checked a moment before. Root works only in directories it made itself in
// this run or that are root's alone from "/", through descriptors it holds,
// so the account's code never runs as root and root writes nothing the
// account chose.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InstallerRun.h"
#include "StalledRoot.h"
#include "SudoAccount.h"
#include "TestSupport.h"
#include "ryvpal/fs/Dir.h"
#include "ryvpal/fs/Ops.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using ryv::test::AccountWork;
using ryv::test::InstallerCall;
using ryv::test::InstallerRun;
using ryv::test::readFile;
using ryv::test::StalledRoot;
using ryv::test::SudoCopy;
using ryv::test::unwrapped;

// A name directly below the sticky /tmp that nothing holds yet, all of one
// length; removed with the object, whoever made it.
class TmpName {
 public:
  TmpName() : path_("/tmp/ryvrace." + std::to_string(::getpid()) + "." + std::to_string(next_++)) {
    ryv::test::removeTree(path_);
  }
  ~TmpName() { ryv::test::removeTree(path_); }
  TmpName(const TmpName&) = delete;
  TmpName& operator=(const TmpName&) = delete;

  const std::string& path() const { return path_; }

 private:
  inline static int next_ = 10;
  std::string path_;
};

uid_t ownerOf(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0 ? status.st_uid : static_cast<uid_t>(-1);
}

// Runs `call` (the account's sudo call) once without a stall and once
// stalled where root writes `stallAt` (its first write when empty); the
// account's `race` script runs while root waits.
InstallerRun raced(const AccountWork& work, const SudoCopy& installer, const InstallerCall& dryCall,
                   const InstallerCall& call, const std::string& stallAt,
                   const std::string& race) {
  std::size_t room = 0;
  if (!stallAt.empty()) {
    const InstallerRun dry = work.run(dryCall);
    EXPECT_EQ(0, dry.code) << dry.out << dry.err;
    room = StalledRoot::roomBefore(dry, stallAt);
    EXPECT_LT(room, StalledRoot::kPage) << dry.out;
  }
  StalledRoot stalled(room);
  EXPECT_TRUE(stalled.usable());
  stalled.start(work.asAccount(call));
  EXPECT_TRUE(StalledRoot::waitUntilStalled(installer.path())) << "root never blocked";
  AccountWork::shell(race);
  return stalled.finish();
}

// --tempdir: the account makes the missing directory root checked while
// root waits at its first line or at the unpacking step; or it tries to
// swap the routine in root's directory once root made it and unpacked
// into it. Root refuses the account's directory before
// anything is unpacked, or works on in its own, which the account cannot
// enter: the account's routine never runs, and the routine that runs is
// root's, from root's directory.
TEST(RootRace, AccountsTempdirNeverTakesRootsData) {
  if (!ryv::test::sudoUsable()) GTEST_SKIP() << "no sudo or test account";
  const SudoCopy installer("nopasswd");
  const struct {
    const char* name;
    bool tempdir;        // --tempdir names a missing directory below /tmp
    const char* stallAt;
    bool refused;
  } cases[] = {
      {"the account makes it while root waits at its first line", true, "", true},
      {"the account makes it after root's check, before unpacking", true,
       "Unpacking installation data", true},
      {"the account swaps the routine after the digest's verdict", true,
       "=== Calling installation routine", false},
      {"the same in root's own temporary directory", false, "=== Calling installation routine",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AccountWork work;
    const TmpName temp, dryTemp;
    // A routine of the account's that records whom it runs as.
    const std::string planted = work / "planted.ran";
    const std::string routine = "#!/bin/sh\nid -u >>'" + planted + "'\n";
    ryv::test::writeFile(work / "planted", routine, 0755);
    ryv::test::giveToAccount(work / "planted");
    InstallerCall call = work.sudoCall(installer, {"--batch", "--dir", work.rootsDir() + "/inst"});
    InstallerCall dryCall = call;
    if (c.tempdir) {
      call.arguments.insert(call.arguments.end(), {"--tempdir", temp.path()});
      dryCall.arguments.insert(dryCall.arguments.end(), {"--tempdir", dryTemp.path()});
    }
    call.routine = {"LOG=" + work / "log", "UID=" + work / "uid"};
    dryCall.routine = {"LOG=" + work / "dry-log"};
    // Makes the missing directory, empty as root would find it its own, or
    // swaps the routine unpacked in root's directory for the account's.
    const std::string plant =
        "  mkdir -p \"$d/ryvinst/install\" && cp '" + work / "planted" +
        "' \"$d/ryvinst/install/coreinstall\"\n";
    const std::string race =
        c.tempdir ? "d='" + temp.path() + "'\nmkdir \"$d\" && exit\nmv \"$d/ryvinst\" \"$d/taken\"\n" + plant
                  : "for d in /tmp/ryv_install.*; do\n  [ -d \"$d\" ] || continue\n"
                    "  mv \"$d/ryvinst\" \"$d/taken\"\n" + plant + "done";
    const InstallerRun run = raced(work, installer, dryCall, call, c.stallAt, race);
    EXPECT_FALSE(ryv::fs::exists(planted)) << "the account's routine ran: " << readFile(planted);
    if (c.refused) {
      EXPECT_EQ(2, run.code) << run.out << run.err;
      EXPECT_THAT(unwrapped(run.err),
                  HasSubstr("Refusing to unpack into '" + temp.path() + "': '" + temp.path() +
                            "' belongs to another account or can be written by others."));
      EXPECT_FALSE(ryv::fs::exists(work / "log")) << "a routine ran";
      EXPECT_EQ(ryv::test::testAccount()->pw_uid, ownerOf(temp.path()));
      EXPECT_TRUE(ryv::fs::Dir::isEmpty(temp.path())) << "root unpacked into it";
      continue;
    }
    EXPECT_EQ(0, run.code) << run.out << run.err;
    EXPECT_EQ("0\n", readFile(work / "uid").substr(0, 2)) << "root's routine ran";
    // The routine ran in root's directory, which the run removed.
    const std::string log = readFile(work / "log");
    const std::string cwd = log.substr(log.rfind('\n', log.size() - 2) + 1);
    if (c.tempdir) {
      EXPECT_EQ(temp.path() + "\n", cwd);
      EXPECT_FALSE(ryv::fs::exists(temp.path()));
    } else {
      EXPECT_THAT(cwd, HasSubstr("/tmp/ryv_install."));
    }
  }
}

// --dir below the sticky /tmp: a product root whose first directory there
// is missing is refused before anything is unpacked, naming that
// directory; so is one the account makes while root waits at its first
// line, with a link into root's home planted where the routine writes.
// Root writes nothing there, and no routine runs.
TEST(RootRace, ProductRootBelowAStickyDirectoryIsRefused) {
  if (!ryv::test::sudoUsable()) GTEST_SKIP() << "no sudo or test account";
  const SudoCopy installer("nopasswd");
  const struct {
    const char* name;
    bool raced;
    const char* says;
  } cases[] = {
      {"missing", false, "' does not exist, and every account may make it in the directory above"},
      {"made by the account while root waits", true, "' can be changed by another account than root."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AccountWork work;
    const TmpName top;
    const std::string dir = top.path() + "/b/zdm";
    const std::string aimed = "/root/ryvrace-aimed." + std::to_string(::getpid());
    InstallerCall call = work.sudoCall(installer, {"--batch", "--dir", dir});
    call.routine = {"LOG=" + work / "log"};
    InstallerRun run;
    if (c.raced) {
      run = raced(work, installer, call, call, "",
                  "mkdir -p '" + dir + "/etc' && ln -s '" + aimed + "' '" + dir +
                      "/etc/zdm-release'");
    } else {
      run = work.run(call);
    }
    EXPECT_EQ(2, run.code) << run.out << run.err;
    EXPECT_THAT(unwrapped(run.err), HasSubstr("'" + top.path() + c.says));
    EXPECT_THAT(run.out, Not(HasSubstr("Unpacking installation data")));
    EXPECT_FALSE(ryv::fs::exists(work / "log")) << "the routine ran";
    EXPECT_FALSE(ryv::fs::exists(aimed));
    ::unlink(aimed.c_str());
  }
}

}  // namespace
