/*
 * Exercises the ryv::fs operations against real entries created in scratch TempDir directories,
 * covering creation, moves, copies, removal, links, access bits, the working directory, temporary
 * directories, executability, bounded reads and program lookup. Many tests set the umask to 0 with
 * UmaskGuard, so a requested mode reaches the disk unchanged and can be compared exactly. Error
 * cases check the exception type and, through expectSystemError or expectRaised, the errno, the
 * reported function name and the message text. Cases that give entries to another owner use
 * testAccount and are skipped when the tests do not run as root.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

#include "ExpectRaised.h"
#include "TestSupport.h"
#include "ryvpal/Errors.h"
#include "ryvpal/fs/Info.h"
#include "ryvpal/fs/Ops.h"

using ::testing::HasSubstr;

namespace ryv::fs {
namespace {

using test::EnvGuard;
using test::readFile;
using test::TempDir;
using test::UmaskGuard;
using test::writeFile;

// The account unprivileged cases run as; root when the tests are not root.
const passwd& testAccount() {
  // With effective uid 0 the account comes from test::testAccount(); otherwise it is the passwd
  // entry of the effective uid itself, so a chown to it needs no privilege. getpwuid returns
  // static storage, so the reference stays valid only until the next such lookup.
  const passwd* account = ::geteuid() == 0 ? test::testAccount() : ::getpwuid(::geteuid());
  if (!account) throw std::runtime_error("no test account");
  return *account;
}

TEST(Ops, Exists) {
  TempDir dir;
  writeFile(dir / "file", "x");
  ::symlink("nowhere", (dir / "dangling").c_str());
  EXPECT_TRUE(exists(dir / "file"));
  EXPECT_FALSE(exists(dir / "missing"));
  // The link's target does not exist, so exists() reports false for it: it judges what the link
  // names, not the link entry.
  EXPECT_FALSE(exists(dir / "dangling"));
  // A path below a regular file is an error, not a missing entry.
  ryv::test::expectSystemError<FsError>([&] { exists(dir / "file/below"); }, ENOTDIR, "exists");
}

TEST(Ops, MkdirModesAndErrors) {
  // A mask of 0 keeps the creation modes exactly as passed, so 0700 and 0751 compare directly
  // below.
  UmaskGuard mask(0);
  TempDir dir;
  mkdir(dir / "default");
  // With no Access given, mkdir creates the directory with mode 0700.
  EXPECT_EQ(0700, Info(dir / "default").mode());
  // Owner and group of -1 leave those ids untouched, and only the mode is applied.
  mkdir(dir / "given", Access{-1, -1, 0751});
  EXPECT_EQ(0751, Info(dir / "given").mode());

  const passwd& account = testAccount();
  mkdir(dir / "owned", Access{static_cast<int>(account.pw_uid), -1, 0750});
  EXPECT_EQ(account.pw_uid, Info(dir / "owned").owner());
  // Only the owner is given, so the group stays the creating process's effective group.
  EXPECT_EQ(::getegid(), Info(dir / "owned").group()) << "a group not given is the effective one";

  // errno is mapped to exception types: ENOENT becomes NoSuchFileError and EEXIST becomes
  // FileExistsError, while ENOTDIR stays a plain FsError.
  EXPECT_THROW(mkdir(dir / "missing/child"), NoSuchFileError);
  EXPECT_THROW(mkdir(dir / "default"), FileExistsError);
  writeFile(dir / "file", "x");
  ryv::test::expectSystemError<FsError>([&] { mkdir(dir / "file/child"); }, ENOTDIR, "mkdir");
}

TEST(Ops, MakedirsCreatesEveryMissingParent) {
  UmaskGuard mask(0);
  TempDir dir;
  // The trailing slash is accepted, and each of the three created levels gets the given mode 0750,
  // not only the last one.
  makedirs(dir / "a/b/c/", Access{-1, -1, 0750});
  for (const char* sub : {"a", "a/b", "a/b/c"}) {
    SCOPED_TRACE(sub);
    EXPECT_TRUE(Info(dir / sub).isDirectory());
    EXPECT_EQ(0750, Info(dir / sub).mode());
  }
  // Existing parents "a" and "a/b" are accepted, and only "d" is created.
  makedirs(dir / "a/b/d");  // partly present
  EXPECT_TRUE(Info(dir / "a/b/d").isDirectory());

  // The final component existing is still an error, even though every parent already existed.
  EXPECT_THROW(makedirs(dir / "a/b/c"), FileExistsError);
  writeFile(dir / "file", "x");
  EXPECT_THROW(makedirs(dir / "file/x/y"), FsError);
  // A failed walk below a regular file leaves no stray entry in the scratch directory.
  EXPECT_FALSE(exists(dir / "x"));
}

TEST(Ops, MakedirsOfARelativePath) {
  TempDir dir;
  const Path saved = cwd();
  // The relative path is resolved against the working directory, which is restored before the
  // check so that later tests start from the usual place.
  setCWD(dir.path());
  makedirs("rel/sub");
  setCWD(saved);
  EXPECT_TRUE(Info(dir / "rel/sub").isDirectory());
}

TEST(Ops, RawMoveRefusesToOverwriteBeforeMoving) {
  TempDir dir;
  writeFile(dir / "from", "new");
  writeFile(dir / "to", "old");
  // With overwrite false, an existing target gives EEXIST, and both files keep their contents.
  ryv::test::expectSystemError([&] { rawMove(dir / "from", dir / "to", false); }, EEXIST,
                               "rawMove");
  EXPECT_EQ("new", readFile(dir / "from"));
  EXPECT_EQ("old", readFile(dir / "to"));

  rawMove(dir / "from", dir / "to", true);
  EXPECT_FALSE(exists(dir / "from"));
  EXPECT_EQ("new", readFile(dir / "to"));

  // The message of a failed move names both paths as "from -> to".
  ryv::test::expectRaised<FsError>(
      [&] { rawMove(dir / "gone", dir / "x", false); },
      [&](const FsError& e) { EXPECT_THAT(e.what(), HasSubstr(dir / "gone -> " + dir / "x")); });
}

// A scratch directory on another file system than /tmp, or none.
class OtherDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    // Compares the device ids of /dev/shm and the scratch directory, and skips the fixture when
    // they match, because a cross-device move cannot be provoked then.
    if (Info("/dev/shm").device() == Info(tmp_.path()).device())
      GTEST_SKIP() << "no second file system at hand (/dev/shm is on the same device as /tmp)";
    // mkdtemp replaces the trailing XXXXXX in place, so templ holds the created name afterwards.
    char templ[] = "/dev/shm/ryvtest.XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(templ));
    other_ = templ;
  }
  void TearDown() override {
    // other_ stays empty when SetUp skipped, so there is nothing to remove.
    if (!other_.empty()) test::removeTree(other_);
  }

  TempDir tmp_;
  std::string other_;
};

TEST_F(OtherDevice, MoveEntryCopiesAndRemovesTheSource) {
  const std::string from = tmp_ / "payload";
  const std::string to = other_ + "/payload";
  writeFile(from, std::string(100000, 'p'), 0640);
  // A plain rename across devices fails with NotSameDeviceError, which is the case moveEntry
  // handles by copying.
  EXPECT_THROW(rawMove(from, to, false), NotSameDeviceError);

  char buffer[1000];
  // The 1000-byte buffer is far smaller than the 100000-byte payload, so the copy loops about 100
  // times. The 0640 mode must survive the move.
  moveEntry(from, to, false, buffer, sizeof buffer);
  EXPECT_FALSE(exists(from));
  EXPECT_EQ(std::string(100000, 'p'), readFile(to));
  EXPECT_EQ(0640, Info(to).mode());
}

TEST_F(OtherDevice, MoveEntryLeavesOnlyTheSourceWhenItCannotBeRemoved) {
  // The account owns the source but may not remove it from its directory.
  const passwd& account = testAccount();
  // The source directory stays root-owned with mode 0755, so the account cannot unlink from it.
  // The account owns the file and the destination directory, so the copy step itself can succeed.
  ASSERT_EQ(0, ::chmod(tmp_.path().c_str(), 0755));
  writeFile(tmp_ / "kept", "data", 0644);
  ASSERT_EQ(0, ::chown((tmp_ / "kept").c_str(), account.pw_uid, account.pw_gid));
  ASSERT_EQ(0, ::chown(other_.c_str(), account.pw_uid, account.pw_gid));
  const std::string from = tmp_ / "kept";
  const std::string to = other_ + "/kept";

  // The child's code is 0 for the expected EACCES, 1 when the move went through and 2 for any
  // other FsError.
  const int code = test::runAsTestAccount([&] {
    if (::geteuid() == 0) return 0;  // cannot happen: dropped or unprivileged
    try {
      moveEntry(from, to, false);
      return 1;
    } catch (const FsError& e) {
      return e.errorCode() == EACCES ? 0 : 2;
    }
  });
  // Without root, the account also owns the source directory and may remove the entry, so the
  // outcome would prove nothing.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own the source directory";
  EXPECT_EQ(0, code);
  EXPECT_EQ("data", readFile(from));
  EXPECT_FALSE(exists(to)) << "a failed move must not leave a second copy";
}

TEST(Ops, CopyContentsAndRights) {
  UmaskGuard mask(0);
  TempDir dir;
  std::string data;
  // The numbers 0 to 29999 written out give 138890 bytes, more than a single small read.
  for (int i = 0; i < 30000; ++i)
    data += std::to_string(i);
  writeFile(dir / "source", data, 0754);
  const passwd& account = testAccount();
  // The source gets the account as owner, so keeping ownership can be told apart from a plain
  // copy, which is owned by the copier.
  ASSERT_EQ(0, ::chown((dir / "source").c_str(), account.pw_uid, ::getegid()));

  fs::copy(dir / "source", dir / "plain", false);
  EXPECT_EQ(data, readFile(dir / "plain"));
  EXPECT_EQ(0754, Info(dir / "plain").mode()) << "created with the source's mode";

  // The sixth argument true keeps the source's owner; the nullptr buffer and 0 size leave
  // buffering to the copy itself.
  fs::copy(dir / "source", dir / "kept", false, nullptr, 0, true);
  EXPECT_EQ(account.pw_uid, Info(dir / "kept").owner());
  EXPECT_EQ(0754, Info(dir / "kept").mode());

  fs::copy(dir / "source", dir / "given", false, nullptr, 0, false, Access{-1, -1, 0600});
  EXPECT_EQ(0600, Info(dir / "given").mode());

  writeFile(dir / "existing", "old contents that are longer", 0666);
  // The old, longer contents must not survive past the new data, and the given mode replaces the
  // target's 0666.
  fs::copy(dir / "source", dir / "existing", true, nullptr, 0, false, Access{-1, -1, 0640});
  EXPECT_EQ(data, readFile(dir / "existing"));
  EXPECT_EQ(0640, Info(dir / "existing").mode());
}

TEST(Ops, CopyFailures) {
  TempDir dir;
  writeFile(dir / "source", "new");
  writeFile(dir / "target", "old");

  // Refusing an existing target names the function "throwErr" and quotes the target in the message
  // as the <to> argument. The old data stays.
  ryv::test::expectSystemError<FsError>(
      [&] { fs::copy(dir / "source", dir / "target", false); }, EEXIST, "throwErr",
      [&](const FsError& e) {
        EXPECT_THAT(e.what(),
                    HasSubstr("\"" + dir / "target" + "\"\nWhile opening <to> argument."));
      });
  EXPECT_EQ("old", readFile(dir / "target"));

  // A missing source fails before any target is created.
  ryv::test::expectSystemError<FsError>(
      [&] { fs::copy(dir / "missing", dir / "new", false); }, ENOENT, "copy",
      [](const FsError& e) {
        EXPECT_THAT(e.what(), HasSubstr("\nWhile opening <from> argument."));
      });
  EXPECT_FALSE(exists(dir / "new"));

  // Reading a directory fails after the target was created: no partial copy stays.
  ::mkdir((dir / "adir").c_str(), 0700);
  // A directory opens as a source, but reading it gives EISDIR after the target exists, so the
  // copy must remove its partial target.
  ryv::test::expectSystemError([&] { fs::copy(dir / "adir", dir / "partial", false); }, EISDIR,
                               "copy");
  EXPECT_FALSE(exists(dir / "partial"));
}

TEST(Ops, CopyOntoARunningProgramIsBusy) {
  TempDir dir;
  const std::string program = dir / "sleeper";
  // The copy of sleep keeps the source's executable mode, so the child can exec it.
  fs::copy("/bin/sleep", program, false, nullptr, 0, true);
  const pid_t child = ::fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    ::execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Wait until the child runs the copy (its executable is the copy).
  std::string exe;
  // Polls up to 500 times at 10 ms, about 5 s, until /proc/<pid>/exe names the copy. readlink adds
  // no terminator, so only n bytes are taken.
  for (int i = 0; i < 500 && exe != program; ++i) {
    char target[4096];
    const ssize_t n =
        ::readlink(("/proc/" + std::to_string(child) + "/exe").c_str(), target, sizeof target);
    exe = n > 0 ? std::string(target, n) : "";
    ::usleep(10000);
  }
  EXPECT_EQ(program, exe);
  // Opening a running executable for writing fails with ETXTBSY, raised as FileBusyError.
  EXPECT_THROW(fs::copy("/bin/true", program, true), FileBusyError);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST(Ops, RemoveDoesNotFollowLinks) {
  TempDir dir;
  ::mkdir((dir / "target").c_str(), 0700);
  writeFile(dir / "target/inside", "x");
  ::symlink((dir / "target").c_str(), (dir / "link").c_str());
  // Removing a symlink to a directory unlinks only the link.
  fs::remove(dir / "link");
  EXPECT_FALSE(exists(dir / "link"));
  EXPECT_TRUE(exists(dir / "target/inside"));

  EXPECT_THROW(fs::remove(dir / "target"), FsError) << "a directory with contents stays";
  fs::remove(dir / "target/inside");
  fs::remove(dir / "target");
  EXPECT_FALSE(exists(dir / "target"));
  // Once the entry is gone, remove, removeFile and removeDir each raise.
  EXPECT_THROW(fs::remove(dir / "target"), NoSuchFileError);
  EXPECT_THROW(removeFile(dir / "target"), FsError);
  EXPECT_THROW(removeDir(dir / "target"), FsError);
}

TEST(Ops, RemoveAtRemovesEntriesOfAnOpenDirectory) {
  TempDir dir;
  writeFile(dir / "file", "x");
  ASSERT_EQ(0, ::mkdir((dir / "target").c_str(), 0700));
  writeFile(dir / "target/inside", "x");
  ASSERT_EQ(0, ::symlink("target", (dir / "link").c_str()));
  ASSERT_EQ(0, ::mkdir((dir / "empty").c_str(), 0700));
  // removeAt resolves each name relative to this descriptor; the shown text is used only in error
  // messages.
  const int dirFd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_NE(-1, dirFd);
  const struct {
    const char* name;
    bool directory;
    int error;  // 0: removed
    const char* operation;
  } cases[] = {
      {"file", false, 0, nullptr},
      {"link", false, 0, nullptr},  // the link, not the directory it names
      {"empty", true, 0, nullptr},
      {"target", true, ENOTEMPTY, "removeDir"},
      {"target", false, EISDIR, "removeFile"},
      {"missing", false, ENOENT, "removeFile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.directory ? " as directory" : " as file"));
    const std::string shown = "shown/" + std::string(c.name);
    try {
      removeAt(dirFd, c.name, c.directory, shown);
      EXPECT_EQ(0, c.error) << "nothing raised";
    } catch (const FsError& e) {
      EXPECT_EQ(c.error, e.errorCode());
      EXPECT_STREQ(c.operation, e.function());
      EXPECT_THAT(e.what(), HasSubstr(shown)) << e.what();
    }
    if (c.error == 0) {
      struct stat status;
      // lstat checks the entry itself, so a removed link is not mistaken for its still existing
      // target.
      EXPECT_NE(0, ::lstat((dir / c.name).c_str(), &status)) << "still there";
    }
  }
  // None of the removals reached into the directory the link named.
  EXPECT_TRUE(exists(dir / "target/inside"));
  ::close(dirFd);
}

TEST(Ops, LinksAndFifos) {
  UmaskGuard mask(0);
  TempDir dir;
  // The link path comes first and the target text second. readlink returns the stored text
  // unchanged, and Info(..., false) looks at the link itself.
  symlink(dir / "link", "some/target");
  EXPECT_EQ("some/target", readlink(dir / "link"));
  EXPECT_TRUE(Info(dir / "link", false).isSymlink());
  EXPECT_THROW(symlink(dir / "link", "other"), FileExistsError);
  EXPECT_THROW(readlink(dir / "missing"), FsError);

  makeFifo(dir / "fifo", Access{-1, -1, 0620});
  EXPECT_TRUE(S_ISFIFO(Info(dir / "fifo").raw().st_mode));
  EXPECT_EQ(0620, Info(dir / "fifo").mode());
  // A second FIFO at the same path fails because the entry exists.
  EXPECT_THROW(makeFifo(dir / "fifo", Access{-1, -1, 0600}), FsError);
}

TEST(Ops, AccessAndOwnership) {
  // text() prints "owner:group" with "-" for -1, then the nine rwx letters. For example, 0124
  // gives --x, -w- and r--.
  EXPECT_EQ("0:0 rwxr-x---", (Access{0, 0, 0750}.text()));
  EXPECT_EQ("-:- rw-r--r--", (Access{-1, -1, 0644}.text()));
  EXPECT_EQ("12:- --x-w-r--", (Access{12, -1, 0124}.text()));

  TempDir dir;
  writeFile(dir / "file", "x", 0600);
  const passwd& account = testAccount();
  setAccess(dir / "file", Access{static_cast<int>(account.pw_uid), -1, 0640});
  EXPECT_EQ(0640, Info(dir / "file").mode());
  EXPECT_EQ(account.pw_uid, Info(dir / "file").owner());

  // Ids of -1 here mean the effective uid and gid, and the mode is left alone.
  setOwnership(dir / "file", Access{-1, -1, 0});  // the effective ids
  EXPECT_EQ(::geteuid(), Info(dir / "file").owner());
  EXPECT_EQ(0640, Info(dir / "file").mode()) << "ownership alone keeps the mode";

  const int fd = ::open((dir / "file").c_str(), O_RDONLY | O_CLOEXEC);
  setAccess(fd, Access{-1, -1, 0604});
  EXPECT_EQ(0604, Info(fd).mode());
  ::close(fd);
  // After close, the descriptor is invalid and fails with EBADF from setAccessPriv.
  ryv::test::expectSystemError(
      [&] {
        setAccess(fd, Access{-1, -1, 0600});
      },
      EBADF, "setAccessPriv");
  EXPECT_THROW(setAccess(dir / "missing", Access{-1, -1, 0600}), FsError);

  // setUmask returns the previous mask, so setting it back returns the 027 just set.
  const int previous = setUmask(Access{-1, -1, 027});
  EXPECT_EQ(027, setUmask(Access{-1, -1, previous}));
}

TEST(Ops, InfoFailures) {
  ryv::test::expectRaised<NoSuchFileError>(
      [&] { Info("/no/such/entry"); },
      [&](const NoSuchFileError& e) { EXPECT_STREQ("get", e.function()); });
  // Info of an invalid descriptor raises the more general OsError.
  EXPECT_THROW(Info(-1), OsError);
}

TEST(Ops, WorkingDirectory) {
  TempDir dir;
  const Path saved = cwd();
  setCWD(dir.path());
  EXPECT_EQ(dir.path(), cwd().str());
  setCWD(saved);
  ryv::test::expectRaised<FsError>([&] { setCWD(dir / "missing"); },
                                   [&](const FsError& e) { EXPECT_STREQ("setCWD", e.function()); });
  // A failed setCWD leaves the working directory where it was.
  EXPECT_EQ(saved, cwd());
}

TEST(Ops, TempdirAndTempBase) {
  TempDir dir;
  {
    // Trailing slashes in TMPDIR are stripped. tempdir appends six characters to the prefix and
    // creates the directory with mode 0700.
    EnvGuard tmp("TMPDIR", (dir.path() + "//").c_str());
    EXPECT_EQ(dir.path(), tempBase().str());
    Path made("ryvtest.");
    tempdir(made);
    EXPECT_EQ(dir / "ryvtest.", made.str().substr(0, made.str().size() - 6));
    EXPECT_TRUE(Info(made).isDirectory());
    EXPECT_EQ(0700, Info(made).mode());
  }
  {
    EnvGuard tmp("TMPDIR", (dir / "missing").c_str());
    // A TMPDIR naming a missing directory falls back to /tmp, whose prefix "/tmp/ryvtest." is 13
    // characters long.
    EXPECT_EQ("/tmp", tempBase().str());
    Path made("ryvtest.");
    tempdir(made);
    EXPECT_EQ("/tmp/ryvtest.", made.str().substr(0, 13));
    ::rmdir(made.c_str());
  }
  {
    EnvGuard tmp("TMPDIR", nullptr);
    EXPECT_EQ("/tmp", tempBase().str());
  }
  // A prefix with a directory part is used as is rather than placed under tempBase.
  Path withDir(dir / "own.");
  tempdir(withDir);
  EXPECT_EQ(dir / "own.", withDir.str().substr(0, withDir.str().size() - 6));
  Path bad(dir / "missing/x.");
  EXPECT_THROW(tempdir(bad), FsError);
}

TEST(Ops, IsExecutable) {
  TempDir dir;
  // The expectations follow the class of the effective ids: owner bits when we own the file, group
  // bits when its group is ours, other bits otherwise. Root gets no exception to this.
  struct Case {
    const char* name;
    mode_t mode;
    bool ownedByUs;
    bool ourGroup;
    bool expected;
  } cases[] = {
      {"other-x", 0001, false, false, true},
      {"owner-x", 0100, true, false, true},
      {"owner-x not ours", 0100, false, false, false},
      {"group-x", 0010, false, true, true},
      {"group-x not our group", 0010, false, false, false},
      {"no x bits", 0666, true, true, false},
  };
  const passwd& account = testAccount();
  // Under root, the test account's uid and gid stand for a foreign owner and group.
  const uid_t stranger = ::geteuid() == 0 ? account.pw_uid : 0;
  const gid_t strangerGroup = ::geteuid() == 0 ? account.pw_gid : 0;
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand files to other owners";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    writeFile(path, "#!/bin/sh\n", c.mode);
    ASSERT_EQ(0, ::chown(path.c_str(), c.ownedByUs ? ::geteuid() : stranger,
                         c.ourGroup ? ::getegid() : strangerGroup));
    ASSERT_EQ(0, ::chmod(path.c_str(), c.mode));
    EXPECT_EQ(c.expected, isExecutable(path));
  }
  // A directory with execute bits is still not counted as a program.
  EXPECT_FALSE(isExecutable(dir.path())) << "a directory is not a program";
  EXPECT_FALSE(isExecutable(dir / "missing"));
}

// A FIFO, a device or a directory in the place of a file read at start-up
// counts as absent, at once: opening does not wait for a writer.
TEST(Ops, ReadRegularFileReadsOnlyRegularFilesWithoutBlocking) {
  TempDir dir;
  writeFile(dir / "plain", "line one\nline two\n");
  ASSERT_EQ(0, ::mkfifo((dir / "fifo").c_str(), 0644));
  std::string text;
  EXPECT_EQ(RegularRead::Whole, readRegularFile(dir / "plain", 1024, text));
  EXPECT_EQ("line one\nline two\n", text);
  // The file is exactly 18 bytes, so a limit of 18 still reads it Whole.
  EXPECT_EQ(RegularRead::Whole, readRegularFile(dir / "plain", 18, text)) << "exactly the limit";
  EXPECT_EQ("line one\nline two\n", text);
  // A read that stops at its limit says so.
  EXPECT_EQ(RegularRead::Cut, readRegularFile(dir / "plain", 4, text));
  EXPECT_EQ("line", text);
  // A FIFO, a directory, a device and a missing entry each come back Absent with the text cleared
  // to "".
  for (const std::string& other :
       {dir / "fifo", dir.path(), std::string("/dev/null"), dir / "missing"}) {
    SCOPED_TRACE(other);
    // The read runs on another thread so that a blocking open shows up as a 10 s timeout instead
    // of hanging the test.
    auto read = std::async(std::launch::async, [&] {
      std::string got = "untouched";
      const RegularRead read = readRegularFile(other, 1024, got);
      return std::make_pair(read, got);
    });
    if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // Release a reader stuck on the FIFO before failing.
      const int writer = ::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer != -1) ::close(writer);
      ADD_FAILURE() << "blocked";
    }
    const auto result = read.get();
    EXPECT_EQ(RegularRead::Absent, result.first);
    EXPECT_EQ("", result.second);
  }
}

TEST(Ops, FindProgramSearchesAbsolutePathComponentsInOrder) {
  TempDir dir;
  for (const char* sub : {"first", "second", "here"})
    ::mkdir((dir / sub).c_str(), 0755);
  writeFile(dir / "first/tool", "", 0755);
  writeFile(dir / "second/tool", "", 0755);
  writeFile(dir / "second/other", "", 0755);
  writeFile(dir / "first/plain", "", 0644);
  writeFile(dir / "here/local", "", 0755);

  // The list mixes empty components, ".", "./", relative names and a path without its leading
  // slash. Only dir/first and dir/second are absolute.
  const std::string searchPath = "::.:here:" + dir / "first" + "::" + dir / "second" + ":./:../" +
                                 dir.path().substr(1) + "/here";
  EnvGuard path("PATH", searchPath.c_str());
  const Path saved = cwd();
  // Neither empty components nor relative ones lead to the working
  // directory, where another account may have placed a program.
  setCWD(dir / "here");
  EXPECT_EQ("", findProgram("local"));
  setCWD(dir.path());
  EXPECT_EQ("", findProgram("local"));
  setCWD(saved);

  EXPECT_EQ(dir / "first/tool", findProgram("tool"));
  // With true, the directory holding the program is returned instead of its full path.
  EXPECT_EQ(dir / "first", findProgram("tool", true));
  EXPECT_EQ(dir / "second/other", findProgram("other"));
  // The only "plain" is not executable, so the search finds nothing rather than stopping at it.
  EXPECT_EQ("", findProgram("plain"));
  EXPECT_EQ("", findProgram("absent"));
  // A name containing a slash is checked directly, without PATH, and a trailing slash is dropped.
  EXPECT_EQ(dir / "here/local", findProgram(dir / "here/local/"));
  EXPECT_EQ(dir / "here", findProgram(dir / "here/local", true));
  EXPECT_EQ("", findProgram(dir / "first/plain"));

  EnvGuard noPath("PATH", nullptr);
  // With PATH unset, no default list is searched.
  EXPECT_EQ("", findProgram("tool"));
}

}  // namespace
}  // namespace ryv::fs
