// A restore that fails or is stopped leaves the installation as it was:
// the old tree is moved aside until tar succeeded, shared files are saved
// beside themselves, and a lack of room is found before anything changes.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InstallerRun.h"
#include "PrivateMounts.h"
#include "RestoreScene.h"
#include "TestSupport.h"
#include "TmpEntries.h"
#include "ryvpal/fs/Info.h"
#include "ryvpal/fs/Ops.h"

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using ryv::test::InstallerCall;
using ryv::test::readFile;
using ryv::test::RestoreScene;
using ryv::test::runTool;
using ryv::test::TempDir;
using ryv::test::unwrapped;

constexpr const char* kAsWas = "The installation is as it was before the restore.";

// Nothing set aside by a restore is left: no old tree beside the root, no
// copy beside the shared file.
void expectNothingAside(const RestoreScene& scene) {
  EXPECT_THAT(ryv::test::entriesIn(scene.top(), "zdm.before-restore."), ::testing::IsEmpty());
  const std::string sharedName = scene.shared().substr(5);
  EXPECT_THAT(ryv::test::entriesIn("/etc", sharedName + ".before-restore."), ::testing::IsEmpty());
}

// An archive whose last member tar cannot extract: a file below a member
// that is a file itself ("Not a directory"). It holds the product tree
// with README "saved" and the shared file.
std::string packBrokenBackup(const RestoreScene& scene) {
  scene.makeProduct(scene.root(), "saved");
  ryv::test::writeFile(scene.root() + "/a", "1");
  ryv::test::writeFile(scene.root() + "/b", "2");
  ryv::test::writeFile(scene.shared(), "saved");
  const std::string archive = scene.pack("backup.tar", {scene.root(), scene.shared()},
                                         {"--exclude=" + scene.root().substr(1) + "/b"});
  const std::string stored = scene.root().substr(1);
  runTool({"tar", "-C", "/", "-rf", archive, "--transform=s," + stored + "/b$," + stored + "/a/b,",
           stored + "/b"});
  ::unlink((scene.root() + "/a").c_str());
  ::unlink((scene.root() + "/b").c_str());
  return archive;
}

// tar fails near the end of the archive. A replaced or new tree goes and
// the old one is back, with the shared file as it was; a tree kept in
// place is said to be partly restored.
TEST(RestoreRollback, FailedExtractionLeavesTheInstallationAsItWas) {
  const struct {
    const char* name;
    bool installed;       // an installation is there before the restore
    bool sharedOnSystem;  // the shared file is there before
    const char* answers;  // restore; overwrite the shared file; replace the tree
    const char* says;
  } cases[] = {
      {"tree replaced, shared file overwritten", true, true, "y\ny\ny\n", kAsWas},
      {"no installation, no shared file", false, false, "y\n", kAsWas},
      {"tree kept, shared file kept", true, true, "y\nn\nn\n", "is partly restored."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RestoreScene scene;
    const std::string archive = packBrokenBackup(scene);
    if (c.installed) {
      ryv::test::writeFile(scene.root() + "/share/README", "current");
    } else {
      ryv::test::removeTree(scene.root());
    }
    if (c.sharedOnSystem) {
      ryv::test::writeFile(scene.shared(), "mine", 0640);
    } else {
      ::unlink(scene.shared().c_str());
    }

    const auto run = scene.restore(archive, c.answers);
    EXPECT_EQ(2, run.code) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("Restoring backup... "));
    EXPECT_THAT(run.err, HasSubstr("failed\nFailed to restore data from the backup archive."));
    EXPECT_THAT(unwrapped(run.out + run.err), HasSubstr(c.says));
    if (c.says == kAsWas) {
      if (c.installed) {
        EXPECT_EQ("current", readFile(scene.root() + "/share/README"));
        EXPECT_FALSE(ryv::fs::exists(scene.root() + "/a"));
      } else {
        EXPECT_FALSE(ryv::fs::exists(scene.root()));
      }
    }
    if (c.sharedOnSystem) {
      EXPECT_EQ("mine", readFile(scene.shared()));
      EXPECT_EQ(0640, ryv::fs::Info(scene.shared(), false).mode());
    } else {
      EXPECT_FALSE(ryv::fs::exists(scene.shared())) << "the restored shared file stayed";
    }
    expectNothingAside(scene);
  }
}

// A file system too small for the backup: lacking bytes are found before
// anything changes; lacking inodes (not counted ahead) make tar fail, and
// the old tree comes back. The product root lies on a small tmpfs in a
// mount namespace of the run's own; what it holds afterwards is listed
// there.
TEST(RestoreRollback, FileSystemWithoutRoomKeepsTheOldTree) {
  if (!ryv::test::privateMountsUsable()) GTEST_SKIP() << "no private mount namespace here";
  const struct {
    const char* name;
    const char* mountOptions;
    const char* says;
  } cases[] = {
      {"too few bytes", "size=1m", "Not enough free space in '"},
      {"too few inodes", "size=16m,nr_inodes=24", kAsWas},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RestoreScene scene;
    scene.makeProduct(scene.root(), "saved");
    ryv::test::writeFile(scene.root() + "/share/big", std::string(2 << 20, 'x'));
    for (int i = 0; i < 40; ++i)
      ryv::test::writeFile(scene.root() + "/share/small" + std::to_string(i), "s");
    const std::string archive = scene.pack("backup.tar", {scene.root()});
    const std::string root = scene.root();
    const InstallerCall call = RestoreScene::restoreCall(archive, "y\ny\n", scene.root());
    const auto run = ryv::test::runWithPrivateMounts(
        "mount -t tmpfs -o mode=0755," + std::string(c.mountOptions) + " tmpfs '" + scene.top() +
            "'\nmkdir -p '" + root + "/bin' '" + root + "/share'\nprintf current > '" + root +
            "/share/README'\n: > '" + root + "/bin/zdm-sentinel'",
        call,
        "echo; ls -A '" + scene.top() + "' '" + root + "/share'; cat '" + root + "/share/README'");
    EXPECT_EQ(2, run.code) << run.out << run.err;
    EXPECT_THAT(unwrapped(run.out + run.err), HasSubstr(c.says));
    EXPECT_THAT(run.out, EndsWith("\n" + scene.top() + ":\nzdm\n\n" + root + "/share:\nREADME\n" +
                                  "current"));
  }
}

// A product root that is a mount point cannot be moved aside: the run says
// so, empties it and restores into it.
TEST(RestoreRollback, MountPointRootIsEmptiedInPlace) {
  if (!ryv::test::privateMountsUsable()) GTEST_SKIP() << "no private mount namespace here";
  const RestoreScene scene;
  scene.makeProduct(scene.root(), "saved");
  const std::string archive = scene.pack("backup.tar", {scene.root()});
  const std::string root = scene.root();
  const InstallerCall call = RestoreScene::restoreCall(archive, "y\ny\n", scene.root());
  const auto run = ryv::test::runWithPrivateMounts(
      "mount -t tmpfs -o mode=0755 tmpfs '" + root + "'\nmkdir '" + root + "/bin' '" + root +
          "/share'\n: > '" + root + "/bin/zdm-sentinel'\n: > '" + root + "/added-later'",
      call, "echo; ls -A '" + root + "'; cat '" + root + "/share/README'");
  EXPECT_EQ(0, run.code) << run.out << run.err;
  EXPECT_THAT(unwrapped(run.out),
              HasSubstr("'" + root + "' cannot be moved aside (it is a mount point)"));
  EXPECT_THAT(run.out, HasSubstr("Removing " + root +
                                 "... succeeded\nRestoring backup... "
                                 "succeeded\n"));
  EXPECT_THAT(run.out, EndsWith("\nbin\nshare\nsaved"));
}

// A quit request (SIGTERM) while tar lists the archive changes nothing;
// one while tar extracts brings the old tree back; one that comes after tar
// succeeded lets the restore complete. Every case ends with 3. tar cannot
// be stopped at a chosen moment, so a stand-in bound over it sends the
// request to the installer and then runs the real tar, saved beside it.
TEST(RestoreRollback, QuitRequestsEndWithThree) {
  if (!ryv::test::privateMountsUsable()) GTEST_SKIP() << "no private mount namespace here";
  const TempDir tools;
  const std::string tar = ryv::fs::findProgram("tar");
  ASSERT_FALSE(tar.empty());
  runTool({"cp", tar, tools / "real-tar"});
  const struct {
    const char* name;
    const char* standIn;  // the case branch for tar's arguments
    const char* says;
    const char* readme;
  } cases[] = {
      {"while listing", "*\" -t \"*) kill -TERM $PPID; sleep 5 ;;",
       "The restore was stopped. Nothing was changed.", "current"},
      {"while extracting", "*\" -x \"*) \"$real\" \"$@\"; kill -TERM $PPID; exec sleep 5 ;;",
       kAsWas, "current"},
      {"after extracting",
       "*\" -x \"*) trap '' TERM; \"$real\" \"$@\"; status=$?; kill -TERM $PPID; sleep 1; "
       "exit $status ;;",
       "the restore was completed.", "saved"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RestoreScene scene;
    scene.makeProduct(scene.root(), "saved");
    const std::string archive = scene.pack("backup.tar", {scene.root()});
    ryv::test::writeFile(scene.root() + "/share/README", "current");
    ryv::test::writeFile(tools / "tar",
                         "#!/bin/sh\nreal='" + tools / "real-tar" + "'\ncase \" $* \" in\n" +
                             c.standIn + "\nesac\nexec \"$real\" \"$@\"\n",
                         0755);
    const InstallerCall call = RestoreScene::restoreCall(archive, "y\ny\n", scene.root());
    const auto run =
        ryv::test::runWithPrivateMounts("mount --bind '" + tools / "tar" + "' '" + tar + "'", call);
    EXPECT_EQ(3, run.code) << run.out << run.err;
    EXPECT_THAT(unwrapped(run.out), HasSubstr(c.says)) << run.out;
    EXPECT_EQ(c.readme, readFile(scene.root() + "/share/README"));
    expectNothingAside(scene);
  }
}

}  // namespace
