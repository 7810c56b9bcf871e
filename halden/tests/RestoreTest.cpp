// Restoring a backup archive as root: what is accepted, what is refused,
// what is asked.
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InstallerRun.h"
#include "PrivateMounts.h"
#include "RestoreScene.h"
#include "SudoAccount.h"
#include "TestSupport.h"
#include "TmpEntries.h"
#include "ryvpal/fs/Ops.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using ryv::test::InstallerCall;
using ryv::test::readFile;
using ryv::test::RestoreScene;
using ryv::test::runTool;
using ryv::test::TempDir;
using ryv::test::unwrapped;

// Root extracts only an archive that no other account could have written
// or could change: a regular file of root's in directories only root can
// change. Anything else is refused before any question, nothing changed;
// a FIFO does not stall the run.
TEST(Restore, UntrustedArchivesAreRefusedBeforeAnyQuestion) {
  const RestoreScene scene;
  scene.makeProduct(scene.root(), "saved");
  const std::string archive = scene.pack("backup.tar", {scene.root()});
  ryv::test::writeFile(scene.root() + "/share/README", "changed");
  const passwd* account = ryv::test::testAccount();
  ASSERT_NE(nullptr, account);
  TempDir dir;
  ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
  ASSERT_EQ(0, ::mkfifo((dir / "fifo.tar").c_str(), 0600));
  ryv::test::makeDir(dir / "directory.tar");
  ryv::test::writeFile(dir / "accounts.tar", readFile(archive));
  ASSERT_EQ(0, ::chown((dir / "accounts.tar").c_str(), account->pw_uid, account->pw_gid));
  ryv::test::makeDir(dir / "accounts");
  ASSERT_EQ(0, ::chown((dir / "accounts").c_str(), account->pw_uid, account->pw_gid));
  ryv::test::writeFile(dir / "accounts/backup.tar", readFile(archive));
  ryv::test::makeDir(dir / "open", 0777);
  ASSERT_EQ(0, ::chmod((dir / "open").c_str(), 0777));
  ryv::test::writeFile(dir / "open/backup.tar", readFile(archive));
  const std::string copy =
      " A copy that belongs to root, in a directory that only root can change, will do. Nothing "
      "was changed.";
  const struct {
    const char* name;
    std::string archive;
    std::string says;
  } cases[] = {
      {"missing", dir / "missing.tar",
       "The backup archive file " + dir / "missing.tar" + " is not existing. Cannot continue."},
      {"a FIFO", dir / "fifo.tar",
       "Refusing to restore: the backup archive '" + dir / "fifo.tar" + "' is no regular file." +
           copy},
      {"a directory", dir / "directory.tar",
       "Refusing to restore: the backup archive '" + dir / "directory.tar" +
           "' is no regular file." + copy},
      {"another account's archive", dir / "accounts.tar",
       "Refusing to restore: the backup archive '" + dir / "accounts.tar" +
           "' can be changed by another account than root through '" + dir / "accounts.tar" + "'." +
           copy},
      {"root's archive in another account's directory", dir / "accounts/backup.tar",
       "Refusing to restore: the backup archive '" + dir / "accounts/backup.tar" +
           "' can be changed by another account than root through '" + dir / "accounts" + "'." +
           copy},
      {"root's archive in a directory every account can write", dir / "open/backup.tar",
       "Refusing to restore: the backup archive '" + dir / "open/backup.tar" +
           "' can be changed by another account than root through '" + dir / "open" + "'." + copy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerCall call;
    call.installer = ryv::fs::findProgram("timeout");
    call.arguments = {"20", RYV_INSTALLER, "--batch", "--restore", c.archive};
    call.input = "y\ny\ny\n";
    const auto run = ryv::test::runInstaller(call);
    EXPECT_EQ(2, run.code) << run.err;
    EXPECT_THAT(unwrapped(run.err), HasSubstr(c.says)) << run.err;
    EXPECT_THAT(run.out, Not(HasSubstr("Do you really want"))) << "asked before refusing";
    EXPECT_EQ("changed", readFile(scene.root() + "/share/README"));
  }
}

// The demo routine saves the installation it replaces: that archive is
// what a restore reads.
TEST(Restore, DemoBackupIsRestoredAfterTheAnswers) {
  const struct {
    const char* name;
    const char* answers;
    int code;
    bool restored;      // the removed README is back
    bool addedRemains;  // the file added after the backup is still there
  } cases[] = {
      {"declined", "n\n", 3, false, true},
      {"root kept", "y\nn\n", 0, true, true},
      {"root removed first", "y\ny\n", 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RestoreScene scene;
    InstallerCall install;
    install.arguments = {"--batch", "--dir", scene.root()};
    ASSERT_EQ(0, ryv::test::runInstaller(install).code);
    ASSERT_EQ(0, ryv::test::runInstaller(install).code) << "the second saves the first";
    const auto backups = ryv::test::entriesIn(scene.top(), "zdm.backup-");
    ASSERT_EQ(1u, backups.size());
    const std::string backup = scene.top() + "/" + *backups.begin();
    ASSERT_EQ(0, ::unlink((scene.root() + "/share/doc/README").c_str()));
    ryv::test::writeFile(scene.root() + "/added-later", "new");

    const auto run = scene.restore(backup, c.answers);
    EXPECT_EQ(c.code, run.code) << run.err;
    EXPECT_EQ(c.restored, ryv::fs::exists(scene.root() + "/share/doc/README")) << run.out;
    EXPECT_EQ(c.addedRemains, ryv::fs::exists(scene.root() + "/added-later")) << run.out;
    if (c.code == 0) {
      EXPECT_THAT(run.out, HasSubstr("Restoring backup... succeeded\n"));
    }
  }
}

// tar does not recognise a compressed archive on its input by itself: the
// installer tells it which compression the archive's first bytes show.
TEST(Restore, CompressedArchivesAreRestored) {
  const struct {
    const char* program;
    const char* tarSwitch;
  } cases[] = {{"gzip", "-z"}, {"bzip2", "-j"}, {"xz", "-J"}, {"zstd", "--zstd"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    if (ryv::fs::findProgram(c.program).empty()) continue;  // not on this machine
    const RestoreScene scene;
    scene.makeProduct(scene.root(), "saved");
    const std::string archive = scene.archive("backup.tar.x");
    runTool({"tar", "-C", "/", c.tarSwitch, "-cf", archive, scene.root().substr(1)});
    ryv::test::writeFile(scene.root() + "/share/README", "changed");
    const auto run = scene.restore(archive, "y\ny\n");
    EXPECT_EQ(0, run.code) << run.err;
    EXPECT_EQ("saved", readFile(scene.root() + "/share/README"));
  }
}

// A shared file the system has is overwritten only after "yes": declined,
// or unattended with --batch (which names it), it is kept; one the system
// lacks is restored without a question. A product file of the same name
// elsewhere in the archive is restored either way.
TEST(Restore, SharedFilesAreKeptWhenDeclined) {
  const struct {
    const char* name;
    bool onSystem;
    const char* answers;  // null: --batch, nothing typed
    const char* sharedAfter;
  } cases[] = {
      {"kept", true, "y\nn\nn\n", "mine"},
      {"overwritten", true, "y\ny\nn\n", "saved"},
      {"absent, restored", false, "y\nn\n", "saved"},
      {"--batch keeps and names it", true, nullptr, "mine"},
      {"--batch, absent, restored", false, nullptr, "saved"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RestoreScene scene;
    scene.makeProduct(scene.root(), "saved");
    const std::string sameName = scene.root() + "/etc" + scene.shared().substr(4);
    runTool({"mkdir", "-p", scene.root() + "/etc"});
    ryv::test::writeFile(sameName, "saved");
    ryv::test::writeFile(scene.shared(), "saved");
    const std::string archive = scene.pack("backup.tar", {scene.root(), scene.shared()});
    ryv::test::writeFile(sameName, "changed");
    if (c.onSystem) {
      ryv::test::writeFile(scene.shared(), "mine");
    } else {
      ::unlink(scene.shared().c_str());
    }

    const auto run =
        c.answers ? scene.restore(archive, c.answers)
                  : ryv::test::runInstaller(RestoreScene::batchRestoreCall(archive, scene.root()));
    EXPECT_EQ(0, run.code) << run.out << run.err;
    EXPECT_EQ(c.onSystem, run.out.find("are shared between RYV products") != std::string::npos)
        << run.out;
    if (!c.answers) {
      EXPECT_THAT(run.out, Not(HasSubstr("?")));
      EXPECT_EQ(c.onSystem, run.out.find("- '" + scene.shared() +
                                         "'\n\n--batch keeps these "
                                         "files as they are") != std::string::npos)
          << run.out;
      EXPECT_THAT(run.err, Not(HasSubstr("--batch")));
    }
    EXPECT_EQ(c.sharedAfter, readFile(scene.shared()));
    EXPECT_EQ("saved", readFile(sameName));
  }
}

// Roots an archive can name that are no product directory: nothing is
// removed, nothing extracted, exit code 2.
TEST(Restore, RootsThatAreNoProductDirectoryAreRefused) {
  const RestoreScene scene;
  scene.makeProduct(scene.root(), "saved");
  const std::string sentinel = scene.root() + "/bin/zdm-sentinel";
  const std::string member = sentinel.substr(1);
  const struct {
    const char* name;
    std::string transform;
  } cases[] = {
      {"root below /", "s,.*,bin/zdm-sentinel,"},
      {"root of one component", "s,.*,opt/bin/zdm-sentinel,"},
      {"dot dot", "s,.*," + scene.top().substr(1) + "/x/../zdm/bin/zdm-sentinel,"},
      {"dot", "s,.*," + scene.top().substr(1) + "/./zdm/bin/zdm-sentinel,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive =
        scene.pack("backup.tar", {sentinel}, {"--transform=" + c.transform});
    ryv::test::writeFile(scene.root() + "/marker", "");
    const auto run = scene.restore(archive, "y\ny\ny\n");
    EXPECT_EQ(2, run.code) << run.out;
    EXPECT_THAT(run.err, HasSubstr("Refusing to restore: the backup archive places"));
    EXPECT_THAT(run.out, Not(HasSubstr("Restoring backup")));
    EXPECT_TRUE(ryv::fs::exists(scene.root() + "/marker"));
  }
}

// An archive may name any directory: one without the product's sentinel is
// never removed, the archive is extracted into it.
TEST(Restore, DirectoryWithoutTheSentinelIsNotRemoved) {
  const RestoreScene scene;
  scene.makeProduct(scene.root(), "saved");
  const std::string archive = scene.pack("backup.tar", {scene.root()});
  ryv::test::removeTree(scene.root());
  runTool({"mkdir", "-p", scene.root()});
  ryv::test::writeFile(scene.root() + "/someone-elses", "data");
  const auto run = scene.restore(archive, "y\ny\n");
  EXPECT_EQ(0, run.code) << run.err;
  EXPECT_THAT(run.out, HasSubstr("is missing): nothing is removed"));
  EXPECT_EQ("data", readFile(scene.root() + "/someone-elses"));
  EXPECT_EQ("saved", readFile(scene.root() + "/share/README"));
}

// The old tree is deleted only once the backup is in place: when that
// fails (a read-only part of it), the restore stands, and a warning names
// what is left.
TEST(Restore, OldTreeThatCannotBeDeletedIsAWarning) {
  if (!ryv::test::privateMountsUsable()) GTEST_SKIP() << "no private mount namespace here";
  const RestoreScene scene;
  scene.makeProduct(scene.root(), "saved");
  const std::string archive = scene.pack("backup.tar", {scene.root()});
  ryv::test::writeFile(scene.root() + "/share/README", "current");
  const std::string share = scene.root() + "/share";
  const InstallerCall call = RestoreScene::restoreCall(archive, "y\ny\n", scene.root());
  const auto run = ryv::test::runWithPrivateMounts(
      "mount --bind '" + share + "' '" + share + "'\nmount -o remount,bind,ro '" + share + "'",
      call);
  EXPECT_EQ(0, run.code) << run.err;
  EXPECT_EQ("saved", readFile(share + "/README"));
  const auto aside = ryv::test::entriesIn(scene.top(), "zdm.before-restore.");
  ASSERT_EQ(1u, aside.size()) << run.out;
  const std::string old = scene.top() + "/" + *aside.begin();
  EXPECT_THAT(run.out, HasSubstr("Restoring backup... succeeded\nRemoving " + old + "... "));
  EXPECT_THAT(unwrapped(run.err),
              HasSubstr("The previous installation in '" + old + "' could not be removed: '" + old +
                        "/share/README': Read-only file system. Remove it by hand."));
  EXPECT_EQ("current", readFile(old + "/share/README"));
}

TEST(Restore, SymbolicLinkRootIsRefused) {
  const RestoreScene scene;
  scene.makeProduct(scene.root(), "saved");
  const std::string archive = scene.pack("backup.tar", {scene.root()});
  const std::string target = scene.top() + "/elsewhere";
  ASSERT_EQ(0, ::rename(scene.root().c_str(), target.c_str()));
  ryv::test::makeLink(scene.root(), target);
  ryv::test::writeFile(target + "/share/README", "current");
  const auto run = scene.restore(archive, "y\ny\ny\n");
  EXPECT_EQ(2, run.code) << run.out;
  EXPECT_THAT(run.err, HasSubstr("is a symbolic link. Nothing was changed."));
  EXPECT_EQ(target, ryv::fs::readlink(scene.root()));
  EXPECT_EQ("current", readFile(target + "/share/README"));
}

// tar goes through the directories above the product root: each must be
// root's own and unchangeable by others, not even sticky, and a link there
// is followed only to such a directory. Refused before any question,
// nothing changed.
TEST(Restore, UnsafeDirectoriesAboveTheRootAreRefused) {
  const passwd* account = ryv::test::testAccount();
  ASSERT_NE(nullptr, account);
  const struct {
    const char* name;
    // Makes `above` (a directory below the scene) unsafe; gives the place
    // the refusal names.
    std::function<std::string(const std::string& above, const std::string& real)> make;
  } cases[] = {
      {"a symbolic link to another account's directory",
       [&](const std::string& above, const std::string& real) {
         ryv::test::makeLink(above, real);
         EXPECT_EQ(0, ::chown(real.c_str(), account->pw_uid, account->pw_gid));
         return real;
       }},
      {"another account's directory",
       [&](const std::string& above, const std::string&) {
         ryv::test::makeDir(above);
         EXPECT_EQ(0, ::chown(above.c_str(), account->pw_uid, account->pw_gid));
         return above;
       }},
      {"a sticky directory every account can write",
       [](const std::string& above, const std::string&) {
         ryv::test::makeDir(above);
         EXPECT_EQ(0, ::chmod(above.c_str(), 01777));
         return above;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RestoreScene scene;
    const std::string real = scene.top() + "/real";
    const std::string above = scene.top() + "/above";
    scene.makeProduct(real + "/zdm", "saved");
    // The archive places the product below `above`.
    const std::string archive =
        scene.pack("backup.tar", {real + "/zdm"}, {"--transform=s,/real/,/above/,"});
    ryv::test::writeFile(real + "/zdm/share/README", "current");
    const std::string unsafe = c.make(above, real);
    const auto run = scene.restore(archive, "y\ny\ny\n", above + "/zdm");
    EXPECT_EQ(2, run.code) << run.out << run.err;
    EXPECT_THAT(unwrapped(run.err), HasSubstr("Refusing to restore: the directory '" + unsafe +
                                              "' above the root directory '" + above + "/zdm' of"))
        << run.err;
    EXPECT_THAT(run.out, Not(HasSubstr("Do you really want")));
    EXPECT_EQ("current", readFile(real + "/zdm/share/README"));
  }
}

// Every member is checked before anything is asked or changed: only the
// product's tree and regular files directly below etc/ are restored. The
// archives are made with GNU tar, their names rewritten where the attack
// needs it.
TEST(Restore, HostileMembersAreRefusedBeforeAnyQuestion) {
  const RestoreScene scene;
  scene.makeProduct(scene.root(), "saved");
  const std::string root = scene.root();
  const std::string stored = root.substr(1);
  runTool({"mkdir", "-p", scene.top() + "/other"});
  ryv::test::writeFile(scene.top() + "/other/file", "x");
  const std::string fifo = scene.top() + "/fifo";
  ryv::test::writeFile(root + "/bin/linked", "x");
  ASSERT_EQ(0, ::link((root + "/bin/linked").c_str(), (root + "/bin/hard").c_str()));
  const struct {
    const char* name;
    std::vector<std::string> paths;    // packed with the product root
    std::vector<std::string> options;  // for tar
    std::string member;
    std::string why;
  } cases[] = {
      {"a member outside the product",
       {scene.top() + "/other/file"},
       {},
       scene.top().substr(1) + "/other/file",
       "it lies outside '" + root +
           "' and is none of the maker's files directly below /etc (ryv*)"},
      {"a name with ..",
       {},
       {"--transform=s,share/README$,../../../etc/ryvtest-evil,"},
       stored + "/../../../etc/ryvtest-evil",
       "its name is absolute or holds a '.' or '..' component"},
      {"a hard link out of the product",
       {},
       {"--transform=s," + stored + "/bin/linked$,etc/shadow,hRS"},
       stored + "/bin/hard",
       "it is a hard link to 'etc/shadow', outside '" + root + "'"},
      {"a FIFO",
       {fifo},
       {"--transform=s," + fifo.substr(1) + "$," + stored + "/fifo,"},
       stored + "/fifo",
       "it is a device or a FIFO"},
      {"a symbolic link as a shared file",
       {scene.shared()},
       {},
       scene.shared().substr(1),
       "it lies outside '" + root +
           "' and is none of the maker's files directly below /etc (ryv*)"},
      // An owner's name that looks like a member inside the product must
      // not hide the name tar extracts.
      {"an owner's name faking a member",
       {scene.top() + "/other/file"},
       {"--owner=x \"" + stored + "/share/README\" y:0"},
       scene.top().substr(1) + "/other/file",
       "it lies outside '" + root +
           "' and is none of the maker's files directly below /etc (ryv*)"},
  };
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  ryv::test::makeLink(scene.shared(), "/etc/shadow");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> paths = {root};
    paths.insert(paths.end(), c.paths.begin(), c.paths.end());
    const std::string archive = scene.pack("backup.tar", paths, c.options);
    ryv::test::writeFile(root + "/share/README", "changed");
    const auto run = scene.restore(archive, "y\ny\ny\n");
    EXPECT_EQ(2, run.code) << run.out << run.err;
    EXPECT_THAT(unwrapped(run.err),
                HasSubstr("Refusing to restore: the backup archive's member '" + c.member +
                          "' is not restored: " + c.why + ". Nothing was changed."))
        << run.err;
    EXPECT_THAT(run.out, Not(HasSubstr("Do you really want")));
    EXPECT_EQ("changed", readFile(root + "/share/README"));
  }
}

// A symbolic link the archive makes inside the product may point anywhere;
// tar never writes through it, so a later member below the link fails the
// restore instead of landing outside, and the old tree comes back.
TEST(Restore, NothingIsWrittenThroughALinkTheArchiveMade) {
  const RestoreScene scene;
  scene.makeProduct(scene.root(), "saved");
  const std::string outside = scene.top() + "/outside";
  runTool({"mkdir", "-p", outside, scene.top() + "/packed"});
  ryv::test::makeLink(scene.root() + "/bin/evil", outside);
  ryv::test::writeFile(scene.top() + "/packed/file", "planted");
  const std::string archive = scene.pack("backup.tar", {scene.root()});
  const std::string stored = scene.root().substr(1);
  runTool({"tar", "-C", "/", "-rf", archive,
           "--transform=s," + scene.top().substr(1) + "/packed/," + stored + "/bin/evil/,",
           scene.top().substr(1) + "/packed/file"});
  ::unlink((scene.root() + "/bin/evil").c_str());
  ryv::test::writeFile(scene.root() + "/share/README", "current");

  const auto run = scene.restore(archive, "y\ny\n");
  EXPECT_EQ(2, run.code) << run.err;
  EXPECT_THAT(run.err, HasSubstr("bin/evil/file: Cannot open: Not a directory"));
  EXPECT_FALSE(ryv::fs::exists(outside + "/file"));
  EXPECT_EQ("current", readFile(scene.root() + "/share/README"));
}

TEST(Restore, ArchiveWithoutTheSentinelIsRefused) {
  const RestoreScene scene;
  runTool({"mkdir", "-p", scene.root() + "/bin"});
  ryv::test::writeFile(scene.root() + "/bin/other", "");
  const auto run = scene.restore(scene.pack("backup.tar", {scene.root()}), "y\ny\n");
  EXPECT_EQ(2, run.code);
  EXPECT_THAT(run.err, HasSubstr("('zdm-sentinel' was not found in the archive)"));
}

// Through the narrow sudo rule, an account's own archive is refused: root
// would extract whatever the account wrote into it. A root-owned archive in
// a root-owned directory, named relative to the account's working
// directory, is restored: the root process gets the absolute path.
TEST(Restore, ThroughSudoOnlyRootsArchivesAreRestored) {
  if (!ryv::test::sudoUsable()) GTEST_SKIP() << "no sudo rules for the test account";
  const RestoreScene scene;
  scene.makeProduct(scene.root(), "saved");
  const std::string archive = scene.pack("backup.tar", {scene.root()});
  ryv::test::writeFile(scene.root() + "/share/README", "changed");
  const ryv::test::SudoCopy installer("nopasswd");
  const ryv::test::AccountWork work;
  // The account's own copy.
  ryv::test::writeFile(work / "backup.tar", readFile(archive), 0644);
  const passwd* account = ryv::test::testAccount();
  ASSERT_NE(nullptr, account);
  ASSERT_EQ(0, ::chown((work / "backup.tar").c_str(), account->pw_uid, account->pw_gid));
  InstallerCall call = work.callOf(installer);
  call.arguments = {"--batch", "--restore", "backup.tar", "--dir", scene.root()};
  call.input = "y\nn\n";
  const auto refused = work.run(call);
  EXPECT_EQ(2, refused.code) << refused.err;
  EXPECT_THAT(unwrapped(refused.err), HasSubstr("' can be changed by another account than root"));
  EXPECT_EQ("changed", readFile(scene.root() + "/share/README"));

  TempDir roots;
  ASSERT_EQ(0, ::chmod(roots.path().c_str(), 0755));
  ryv::test::writeFile(roots / "backup.tar", readFile(archive), 0644);
  call.path = work / "bin:/usr/bin:/bin";
  call.cwd = roots.path();
  const auto restored = ryv::test::runInstaller(ryv::test::accountCall(call));
  EXPECT_EQ(0, restored.code) << restored.err;
  EXPECT_EQ("saved", readFile(scene.root() + "/share/README"));
  EXPECT_THAT(readFile(work / "sudo-args"), HasSubstr("\n--restore\n" + roots / "backup.tar\n"));
}

// The archive chooses no directory: through the narrow sudo rule, a
// root-owned archive that places the product anywhere but the product root
// the administrator names (here below /etc/sudoers.d, as an account would
// aim it), that brings a file of the machine's below /etc, or a restore
// without a product root at all, is refused before any question, naming
// what it refuses; the first question names the product root.
TEST(Restore, ArchiveChoosesNoRootAndNoSystemFile) {
  if (!ryv::test::sudoUsable()) GTEST_SKIP() << "no sudo rules for the test account";
  const RestoreScene scene;
  scene.makeProduct(scene.root(), "saved");
  const std::string stored = scene.root().substr(1);
  const std::string foreign = "etc/ldtest-preload" + scene.top().substr(scene.top().rfind('.'));
  ryv::test::writeFile(scene.top() + "/preload", "evil");
  const std::string elsewhere = scene.pack("elsewhere.tar", {scene.root()},
                                           {"--transform=s," + stored + ",etc/sudoers.d/zdm,"});
  const std::string withSystemFile =
      scene.pack("system.tar", {scene.root(), scene.top() + "/preload"},
                 {"--transform=s," + scene.top().substr(1) + "/preload$," + foreign + ","});
  const std::string plain = scene.pack("plain.tar", {scene.root()});
  const ryv::test::SudoCopy installer("nopasswd");
  const ryv::test::AccountWork work;
  const struct {
    const char* name;
    std::string archive;
    std::vector<std::string> dir;
    int code;
    std::string says;
  } cases[] = {
      {"another root",
       elsewhere,
       {"--dir", scene.root()},
       2,
       "Refusing to restore: the backup archive places RYV Trusted Zone Probe Server in "
       "'/etc/sudoers.d/zdm', but its product root is '" +
           scene.root() + "'. Nothing was changed."},
      {"a file of the machine's below /etc",
       withSystemFile,
       {"--dir", scene.root()},
       2,
       "Refusing to restore: the backup archive's member '" + foreign +
           "' is not restored: it lies outside '" + scene.root() +
           "' and is none of the maker's files directly below /etc (ryv*). Nothing was "
           "changed."},
      {"no product root",
       plain,
       {},
       2,
       "records no installation of RYV Trusted Zone Probe Server. "
       "Give its product root with --dir. Nothing was changed."},
      {"the named root, declined",
       plain,
       {"--dir", scene.root()},
       3,
       "Do you really want to restore RYV Trusted Zone Probe Server into '" + scene.root() +
           "' from the backup archive in '" + plain + "'?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.dir.empty() && ryv::fs::exists("/etc/ryv.info")) continue;  // it may record one
    InstallerCall call = work.callOf(installer);
    // Refusals come before any question; the declined run answers them
    // itself (--batch would restore).
    const bool declined = c.code == 3;
    call.arguments = {"--restore", c.archive};
    if (!declined) call.arguments.insert(call.arguments.begin(), "--batch");
    call.arguments.insert(call.arguments.end(), c.dir.begin(), c.dir.end());
    call.input = std::string(declined && ryv::test::asksToContinueHere() ? "y\n" : "") + "n\n";
    const auto run = work.run(call);
    EXPECT_EQ(c.code, run.code) << run.out << run.err;
    EXPECT_THAT(unwrapped(run.out + run.err), HasSubstr(c.says)) << run.out << run.err;
    if (c.code == 2) {
      EXPECT_THAT(run.out, Not(HasSubstr("Do you really want")));
    }
    EXPECT_FALSE(ryv::fs::exists("/etc/sudoers.d/zdm"));
    EXPECT_FALSE(ryv::fs::exists("/" + foreign));
    EXPECT_EQ("saved", readFile(scene.root() + "/share/README"));
  }
}

// tar lists and extracts in the C locale: in German, a backup whose
// product holds a hard link is read and restored like in English.
TEST(Restore, HardLinkInTheProductIsRestoredInAnyLanguage) {
  const RestoreScene scene;
  scene.makeProduct(scene.root(), "saved");
  ASSERT_EQ(0, ::link((scene.root() + "/share/README").c_str(),
                      (scene.root() + "/share/README.linked").c_str()));
  const std::string archive = scene.pack("backup.tar", {scene.root()});
  runTool({"rm", "-rf", scene.root()});
  for (const char* lang : {"de_DE.UTF-8", "C"}) {
    SCOPED_TRACE(lang);
    InstallerCall call = RestoreScene::batchRestoreCall(archive, scene.root());
    call.lang = lang;
    const auto run = ryv::test::runInstaller(call);
    EXPECT_EQ(0, run.code) << run.out << run.err;
    struct stat file, linked;
    ASSERT_EQ(0, ::stat((scene.root() + "/share/README").c_str(), &file));
    ASSERT_EQ(0, ::stat((scene.root() + "/share/README.linked").c_str(), &linked));
    EXPECT_EQ(file.st_ino, linked.st_ino);
    runTool({"rm", "-rf", scene.root()});
  }
}

}  // namespace
