// The installer on a hostile machine: file systems that are too small,
// mounted "noexec" or read-only, paths that are too long, FIFOs in place of
// system files. File systems and FIFOs are mounted in a mount namespace of
// the run's own, so this machine stays untouched.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ChildComm.h"
#include "InstallerRun.h"
#include "PrivateMounts.h"
#include "TestSupport.h"
#include "ryvpal/fs/Ops.h"

using ::testing::HasSubstr;

namespace {

using ryv::test::InstallerCall;
using ryv::test::InstallerRun;
using ryv::test::TempDir;

const std::string kStep = "Unpacking installation data... ";
const char* const kNoNamespace = "this machine gives a test no private mount namespace";

// `text` with every "@" replaced by `mountPoint`.
std::string at(std::string text, const std::string& mountPoint) {
  for (std::size_t found = text.find('@'); found != std::string::npos;
       found = text.find('@', found + mountPoint.size()))
    text.replace(found, 1, mountPoint);
  return text;
}

// How many members the routine installer's archive has, as tar lists them.
std::size_t routineArchiveMembers() {
  ryv::aux::ChildComm tar;
  tar.args = {ryv::fs::findProgram("tar"), "-tzf", RYV_TEST_INSTALLER_ROUTINE_ARCHIVE};
  const std::string none;
  std::string out, err;
  if (!tar.pipe(&none, &out, &err)) return 0;
  std::size_t members = 0;
  for (const char c : out)
    members += c == '\n';
  return members;
}

// A call of a copy of the routine installer in `dir`, run from there: a
// mount over /tmp hides `dir`, but not from the shell whose working
// directory it is. The build's catalogues, below /tmp too, are not named.
InstallerCall callOfCopyIn(const TempDir& dir) {
  InstallerCall call;
  call.installer = "./installer";
  ryv::test::copyOf(RYV_TEST_INSTALLER_ROUTINE, dir, "installer");
  call.cwd = dir.path();
  call.buildCatalogues = false;
  return call;
}

// A batch run of the routine installer on a tmpfs with `options`, mounted
// over /tmp (and alike over /var/tmp and /var/lib, where the installer
// would turn next) or at `dir`/mnt ("@" in `arguments`); the output ends
// with what that file system holds afterwards ("left: [...]"). Over /tmp,
// the run sets up its language (German) there with `extractCatalogues`,
// else it has none.
InstallerRun runOnTmpfs(const TempDir& dir, bool overTmp, const std::string& options,
                        const std::vector<std::string>& arguments, bool extractCatalogues = false) {
  const std::string mountPoint = dir / "mnt";
  InstallerCall call;
  std::string setUp;
  if (overTmp) {
    call = callOfCopyIn(dir);
    // Catalogues are extracted only for a language the payload carries.
    if (extractCatalogues) {
      call.lang = "de_DE.UTF-8";
    } else {
      call.env = {"RYV_I18N_DIR="};
    }
    setUp = "mount -t tmpfs -o " + options + " tmpfs /tmp\nmount -t tmpfs -o " + options +
            " tmpfs /var/tmp\nmount -t tmpfs -o mode=0755," + options + " tmpfs /var/lib";
  } else {
    call.installer = RYV_TEST_INSTALLER_ROUTINE;
    setUp = "mkdir -p '" + mountPoint + "'\nmount -t tmpfs -o mode=0755," + options + " tmpfs '" +
            mountPoint + "'";
  }
  call.arguments = {"--batch"};
  for (const std::string& argument : arguments)
    call.arguments.push_back(at(argument, mountPoint));
  call.routine.push_back("LOG=" + dir / "routine.log");
  const std::string listed = overTmp ? "/tmp" : mountPoint;
  return ryv::test::runWithPrivateMounts(
      setUp, call, "echo \"left: [$(ls -A '" + listed + "' | tr '\\n' ' ')]\"");
}

// Before tar starts, the installer checks that the unpacked data fits
// (a block size's worth per member and directory) and, for an
// installation, that the routine could be started from there. A refusal
// leaves nothing behind; with room to spare the installation goes on.
TEST(HostileMachine, UnpackingChecksRoomAndExecutionFirst) {
  if (!ryv::test::privateMountsUsable()) GTEST_SKIP() << kNoNamespace;
  const std::string tempdirHint = " Choose another directory with --tempdir.\n";
  const std::string unpackHint = " Choose another directory to unpack into.\n";
  const struct {
    const char* name;
    // Of a tmpfs mounted over /tmp, else at "@", a directory of the test.
    bool overTmp;
    const char* options;
    std::vector<std::string> arguments;
    int code;
    // The refusal that follows the step's "failed": its start and its end.
    std::string says;
    std::string ends;
    // What the file system holds afterwards.
    const char* left;
  } cases[] = {
      {"small /tmp",
       true,
       "size=64k",
       {},
       2,
       "Not enough free space in '/tmp' to unpack the installation data: ",
       "65536 bytes (0.06 MB) are available." + tempdirHint,
       "[]"},
      {"noexec /tmp",
       true,
       "size=16m,noexec",
       {},
       2,
       "'/tmp' lies on a file system mounted \"noexec\": the installation routine could not be "
       "started from it.",
       tempdirHint,
       "[]"},
      {"small --tempdir",
       false,
       "size=64k",
       {"--tempdir", "@/unpacked"},
       2,
       "Not enough free space in '@' to unpack the installation data: ",
       "65536 bytes (0.06 MB) are available." + tempdirHint,
       "[]"},
      {"small unpacking target",
       false,
       "size=64k",
       {"-x", "@/unpacked"},
       2,
       "Not enough free space in '@' to unpack the installation data: ",
       "65536 bytes (0.06 MB) are available." + unpackHint,
       "[]"},
      // Unpacking runs nothing.
      {"noexec unpacking target",
       false,
       "size=16m,noexec",
       {"-x", "@/unpacked"},
       0,
       "",
       "",
       "[unpacked ]"},
      {"room to spare", false, "size=16m", {"--tempdir", "@/unpacked"}, 0, "", "", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const InstallerRun run = runOnTmpfs(dir, c.overTmp, c.options, c.arguments);
    EXPECT_EQ(c.code, run.code) << run.err;
    EXPECT_THAT(run.out, HasSubstr(kStep));
    EXPECT_THAT(run.out, HasSubstr(std::string("left: ") + c.left + "\n"));
    if (c.code == 0) {
      EXPECT_THAT(run.out, HasSubstr(kStep + "succeeded\n"));
      continue;
    }
    EXPECT_THAT(run.err, HasSubstr("failed\n" + at(c.says, dir / "mnt")));
    EXPECT_THAT(run.err, HasSubstr(c.ends));
    EXPECT_FALSE(ryv::fs::exists(dir / "routine.log")) << "the routine ran";
  }
}

// Without --tempdir, an installation unpacks into the first of /tmp,
// /var/tmp and /var/lib/ryv/tmp (made for root alone) that has room and lets
// programs run, and says so when it is not /tmp. Each base is a tmpfs of
// the run's own mount namespace.
TEST(HostileMachine, HardenedTmpNeedsNoTempdir) {
  if (!ryv::test::privateMountsUsable()) GTEST_SKIP() << kNoNamespace;
  const struct {
    const char* name;
    const char* tmp;  // mount options of /tmp, /var/tmp and /var/lib
    const char* varTmp;
    const char* varLib;
    const char* setUp;
    int code;
    std::vector<std::string> says;
    const char* ownBase;  // "stat" of /var/lib/ryv/tmp afterwards
  } cases[] = {
      {"small /tmp",
       "size=64k",
       "size=16m",
       "size=16m",
       "",
       0,
       {"'/tmp' cannot take the installation data; it is unpacked below '/var/tmp'."},
       "missing"},
      {"noexec /tmp and /var/tmp",
       "size=16m,noexec",
       "size=16m,noexec",
       "size=16m",
       "",
       0,
       {"'/tmp' cannot take the installation data; it is unpacked below '/var/lib/ryv/tmp'."},
       "700 root"},
      {"no base fits",
       "size=64k",
       "size=16m,noexec",
       "size=64k",
       "",
       2,
       {"Not enough free space in '/tmp'", "'/var/tmp' lies on a file system mounted \"noexec\"",
        "Not enough free space in '/var/lib'"},
       "missing"},
      {"own base changeable by others",
       "size=64k",
       "size=64k",
       "size=16m",
       "mkdir -p -m 1777 /var/lib/ryv/tmp",
       2,
       {"'/var/lib/ryv/tmp' is not used for the installation data: '/var/lib/ryv/tmp' belongs to "
        "another account or can be written by others."},
       "1777 root"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // In English: the catalogues would lie below /tmp.
    InstallerCall call = callOfCopyIn(dir);
    call.env = {"RYV_I18N_DIR="};
    call.arguments = {"--batch"};
    const InstallerRun run = ryv::test::runWithPrivateMounts(
        std::string("mount -t tmpfs -o ") + c.tmp + " tmpfs /tmp\nmount -t tmpfs -o " + c.varTmp +
            " tmpfs /var/tmp\nmount -t tmpfs -o mode=0755," + c.varLib + " tmpfs /var/lib\n" +
            c.setUp,
        call,
        "echo \"left: [$(ls -A /tmp /var/tmp /var/lib/ryv/tmp 2>/dev/null | grep ryv_install)]\"\n"
        "stat -c '%a %U' /var/lib/ryv/tmp 2>/dev/null || echo missing");
    EXPECT_EQ(c.code, run.code) << run.out << run.err;
    for (const std::string& text : c.says)
      EXPECT_THAT(ryv::test::unwrapped(run.out + run.err), HasSubstr(text));
    if (c.code == 0) {
      EXPECT_THAT(run.out, HasSubstr("Cleaning up temporary files... succeeded\n"));
    }
    EXPECT_THAT(run.out, HasSubstr("left: []\n" + std::string(c.ownBase) + "\n"));
  }
}

// Without room for the catalogues in /tmp and /var/tmp the run goes on in
// English and refuses to unpack before anything is unpacked or checked;
// nothing is left in /tmp.
TEST(HostileMachine, FullTmpLeavesTheRunInEnglish) {
  if (!ryv::test::privateMountsUsable()) GTEST_SKIP() << kNoNamespace;
  TempDir dir;
  const InstallerRun run = runOnTmpfs(dir, true, "size=16k", {}, true);
  EXPECT_EQ(2, run.code) << run.err;
  EXPECT_THAT(run.err,
              HasSubstr("Couldn't setup foreign language support.\nInstallation will be in "
                        "English.\n"));
  EXPECT_THAT(run.out, Not(HasSubstr("Verfying contained installation data")));
  EXPECT_THAT(run.err, HasSubstr("failed\nNot enough free space in '/tmp' to unpack"));
  EXPECT_THAT(run.out, HasSubstr("left: []\n"));
}

// A --verify run in German, its catalogues to go below a tmpfs with
// `tmp` over /tmp and one with `varTmp` over /var/tmp; the output ends with
// the catalogue directories left there ("left: [...]").
InstallerRun germanVerifyOnTmpfs(const TempDir& dir, const std::string& tmp,
                                 const std::string& varTmp) {
  InstallerCall call = callOfCopyIn(dir);
  call.lang = "de_DE.UTF-8";
  call.arguments = {"--verify"};
  return ryv::test::runWithPrivateMounts(
      "mount -t tmpfs -o " + tmp + " tmpfs /tmp\nmount -t tmpfs -o " + varTmp + " tmpfs /var/tmp",
      call, "echo \"left: [$(ls -A /tmp /var/tmp | grep ryvi18n)]\"");
}

// Catalogues that cannot be written (no inode left after the first
// directories) leave the run in English: one line says where and why, in
// English too, and nothing is left behind.
TEST(HostileMachine, UnwritableCataloguesLeaveTheRunInEnglish) {
  if (!ryv::test::privateMountsUsable()) GTEST_SKIP() << kNoNamespace;
  TempDir dir;
  const InstallerRun run = germanVerifyOnTmpfs(dir, "size=16m,nr_inodes=3", "size=16m,nr_inodes=3");
  EXPECT_EQ(0, run.code) << run.err;
  EXPECT_THAT(run.err, ::testing::StartsWith("The message catalogues could not be written: "
                                             "'/tmp/ryvi18n."));
  EXPECT_THAT(run.err, HasSubstr("': No space left on device.\nCouldn't setup foreign language "
                                 "support.\nInstallation will be in English.\n"));
  EXPECT_THAT(run.out, HasSubstr("Verfying contained installation data... succeeded\n"));
  EXPECT_THAT(run.out, HasSubstr("left: []\n"));
}

// With /tmp full and room in /var/tmp, the catalogues are extracted there:
// the run speaks German, and nothing is left behind.
TEST(HostileMachine, CataloguesTurnToVarTmpWhenTmpIsFull) {
  if (!ryv::test::privateMountsUsable()) GTEST_SKIP() << kNoNamespace;
  TempDir dir;
  const InstallerRun run = germanVerifyOnTmpfs(dir, "size=16k", "size=16m");
  EXPECT_EQ(0, run.code) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Prüfe enthaltene Installationsdaten... "));
  EXPECT_THAT(run.err, Not(HasSubstr("foreign language support")));
  EXPECT_THAT(run.out, HasSubstr("left: []\n"));
}

// A write that fails (no inode left, a read-only file system) ends the
// unpacking step as failed; a plain line says on which path and why before
// the report; an installation removes what the step left.
TEST(HostileMachine, FailedWriteEndsTheStepWithItsReason) {
  if (!ryv::test::privateMountsUsable()) GTEST_SKIP() << kNoNamespace;
  const std::size_t members = routineArchiveMembers();
  ASSERT_GT(members, 0u);
  // The root, the unpacking directory and the members: the product file
  // written after them finds no inode.
  const std::string noInodeForTheProductFile = "size=16m,nr_inodes=" + std::to_string(members + 2);
  const struct {
    const char* name;
    bool overTmp;
    std::string options;
    std::vector<std::string> arguments;
    // What the error output holds after the step's "failed".
    std::string says;
    bool cleanedUp;
  } cases[] = {
      {"no inode for the product file",
       false,
       noInodeForTheProductFile,
       {"--tempdir", "@/unpacked"},
       "Unpacking the installation data failed on '@/unpacked/ryvinst/install/ryv.info': No "
       "space left on device.\n",
       true},
      {"no inode for tar",
       false,
       "size=16m,nr_inodes=6",
       {"--tempdir", "@/unpacked"},
       "Error unpacking the contained tarball.",
       true},
      {"read-only /tmp",
       true,
       "ro,size=16m",
       {},
       "Unpacking the installation data failed on '/tmp/ryv_install.XXXXXX': Read-only file "
       "system.\n",
       false},
      {"read-only --tempdir",
       false,
       "ro,size=1m",
       {"--tempdir", "@/unpacked"},
       "Unpacking the installation data failed on '@/unpacked': Read-only file system.\n",
       false},
      {"read-only unpacking target",
       false,
       "ro,size=1m",
       {"-x", "@/unpacked"},
       "Unpacking the installation data failed on '@/unpacked': Read-only file system.\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const InstallerRun run = runOnTmpfs(dir, c.overTmp, c.options, c.arguments);
    EXPECT_EQ(2, run.code) << run.err;
    EXPECT_THAT(run.out, HasSubstr(kStep));
    EXPECT_THAT(run.err, HasSubstr("failed\n"));
    EXPECT_THAT(run.err, HasSubstr(at(c.says, dir / "mnt")));
    // tar says itself what it could not write; the installer's own failures
    // come with their report.
    EXPECT_EQ(c.says.rfind("Unpacking", 0) == 0,
              run.err.find("\n#1)\n\tException occured at ") != std::string::npos)
        << run.err;
    EXPECT_EQ(c.cleanedUp,
              run.out.find("Cleaning up temporary files... succeeded\n") != std::string::npos)
        << run.out;
    EXPECT_THAT(run.out, HasSubstr("left: []\n"));
    EXPECT_FALSE(ryv::fs::exists(dir / "routine.log")) << "the routine ran";
  }
}

// A path longer than the system takes is refused before anything is made,
// naming the leading path that is too long and the system's reason.
TEST(HostileMachine, OverlongPathEndsTheStepWithItsReason) {
  std::string overlong = "/tmp";
  std::string tooLong;
  for (int i = 0; i < 20; ++i) {
    overlong += "/" + std::string(250, 'x');
    if (tooLong.empty() && overlong.size() >= PATH_MAX) tooLong = overlong;
  }
  for (const char* option : {"--tempdir", "-x"}) {
    SCOPED_TRACE(option);
    const InstallerRun run = ryv::test::runInstaller({"--batch", option, overlong});
    EXPECT_EQ(2, run.code) << run.err;
    EXPECT_THAT(run.out, HasSubstr(kStep));
    EXPECT_THAT(ryv::test::unwrapped(run.err),
                HasSubstr("failed Refusing to use '" + overlong + "': '" + tooLong +
                          "' cannot be checked: File name too long."));
    EXPECT_FALSE(ryv::fs::exists("/tmp/" + std::string(250, 'x')));
  }
}

// A release file or the global product file replaced by a FIFO, which no
// one writes to, counts as absent: the run does not wait for a writer.
TEST(HostileMachine, SystemFileThatIsAFifoCountsAsAbsent) {
  if (!ryv::test::privateMountsUsable()) GTEST_SKIP() << kNoNamespace;
  const struct {
    const char* name;
    // "@" is the test's directory, which holds the FIFO "fifo".
    const char* setUp;
    std::vector<std::string> arguments;
  } cases[] = {
      {"/etc/os-release", "mount --bind @/fifo /etc/os-release", {"--info"}},
      {"/etc/debian_version", "mount --bind @/fifo /etc/debian_version", {"--info"}},
      // /etc/ryv.info need not exist: a copy of /etc gets the FIFO.
      {"/etc/ryv.info",
       "mkdir @/etc\nmount -t tmpfs tmpfs @/etc\ncp -a /etc/. @/etc\nmount --bind @/etc /etc\n"
       "rm -f /etc/ryv.info\nmkfifo /etc/ryv.info",
       {"--version"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(0, ::mkfifo((dir / "fifo").c_str(), 0644));
    InstallerCall call;
    // A run that waits is ended after a while, with code 124.
    call.installer = ryv::fs::findProgram("timeout");
    call.arguments = {"20", RYV_INSTALLER};
    call.arguments.insert(call.arguments.end(), c.arguments.begin(), c.arguments.end());
    const InstallerRun run = ryv::test::runWithPrivateMounts(at(c.setUp, dir.path()), call);
    EXPECT_EQ(0, run.code) << run.err;
    EXPECT_EQ("", run.err);
    EXPECT_THAT(run.out,
                HasSubstr(c.arguments.front() == "--info" ? "\nDetected Linux Distribution: "
                                                          : "RYV Trusted Zone Probe Server 2.10"));
  }
}

}  // namespace
