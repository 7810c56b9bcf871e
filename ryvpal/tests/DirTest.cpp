/*
 * Tests Dir, which walks an open directory entry by entry and reads or opens the current entry
 * relative to that directory. A Dir is opened on a path, and nextEntry moves to each entry in
 * turn. entryName, entryInfo and entryDir act on the selected entry, and selectEntry picks one by
 * name without moving the walk. Each test builds its tree in a TempDir and checks failures for
 * exception type, error number and raising function. inodeOf and remainingEntries compare results
 * against direct stat calls and sorted listings.
 */
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ExpectRaised.h"

#include "TestSupport.h"
#include "ryvpal/Errors.h"
#include "ryvpal/fs/Dir.h"

using ::testing::HasSubstr;

namespace {

using ryv::FsError;
using ryv::NoSuchFileError;
using ryv::OsError;
using ryv::UsageError;
using ryv::fs::Dir;
using ryv::test::isCloseOnExec;
using ryv::test::makeDir;
using ryv::test::makeLink;
using ryv::test::StderrCapture;
using ryv::test::TempDir;
using ryv::test::writeFile;

// Returns 0 when stat fails, so a missing path shows up as an inode mismatch rather than as an
// error.
ino_t inodeOf(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Drains the walk from its current position; the names are sorted because directory order is not
// defined.
std::vector<std::string> remainingEntries(Dir& dir) {
  std::vector<std::string> names;
  while (dir.nextEntry())
    names.push_back(dir.entryName());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Dir, NextEntryYieldsEveryEntryButDotAndDotDot) {
  TempDir tmp;
  writeFile(tmp / "a");
  writeFile(tmp / ".hidden");
  // Only the exact names . and .. are skipped, so "..x" and ".hidden" must appear.
  writeFile(tmp / "..x");
  makeDir(tmp / "sub");
  // The link is listed under its own name; the walk does not follow it.
  makeLink(tmp / "link", "sub");

  Dir dir(tmp.path());
  // No entry is selected before the first nextEntry or after the last one, and nextEntry keeps
  // returning false at the end.
  EXPECT_EQ("", dir.entryName());
  const std::vector<std::string> expected = {"..x", ".hidden", "a", "link", "sub"};
  EXPECT_EQ(expected, remainingEntries(dir));
  EXPECT_EQ("", dir.entryName());
  EXPECT_FALSE(dir.nextEntry());
}

TEST(Dir, IsEmptyCountsEverythingButDotAndDotDot) {
  const struct {
    const char* name;
    std::vector<std::string> files;
    bool empty;
  } cases[] = {
      {"nothing", {}, true},
      {"one file", {"a"}, false},
      {"hidden file", {".hidden"}, false},
      {"name starting with two dots", {"..."}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    for (const auto& file : c.files)
      writeFile(tmp / file);
    EXPECT_EQ(c.empty, Dir::isEmpty(tmp.path()));
  }
}

TEST(Dir, OpenFailureNamesLocationAndCause) {
  TempDir tmp;
  writeFile(tmp / "file");
  const struct {
    const char* name;
    std::string path;
    int error;
    bool noSuchFile;
  } cases[] = {
      {"missing", tmp / "missing", ENOENT, true},
      {"regular file", tmp / "file", ENOTDIR, false},
      {"below a regular file", tmp / "file/sub", ENOTDIR, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Dir dir;
    ryv::test::expectSystemError<FsError>(
        [&] { dir.open(c.path); }, c.error, "open",
        [&](const FsError& e) {
          EXPECT_EQ(c.noSuchFile, dynamic_cast<const NoSuchFileError*>(&e) != nullptr);
          EXPECT_THAT(e.what(), HasSubstr(c.path));
        });
    // A failed open leaves the Dir closed, and isEmpty fails the same way on the same paths.
    EXPECT_FALSE(dir.isOpen());
    EXPECT_THROW(Dir::isEmpty(c.path), FsError);
  }
}

TEST(Dir, OpenOfUnreadableDirectoryFailsUnprivileged) {
  TempDir tmp;
  // The parent must be searchable by the other account, so the failure comes from the locked
  // directory itself.
  ASSERT_EQ(0, ::chmod(tmp.path().c_str(), 0755));
  // Mode 0 makes the directory unreadable; the open runs under the test account so that this mode
  // applies to it.
  makeDir(tmp / "locked", 0);
  const std::string locked = tmp / "locked";
  const int code = ryv::test::runAsTestAccount([&] {
    try {
      Dir dir(locked);
    } catch (const NoSuchFileError&) {
      return 2;
    } catch (const FsError& e) {
      // EACCES must surface as a plain FsError, not as NoSuchFileError.
      return e.errorCode() == EACCES ? 0 : 3;
    }
    return 1;
  });
  EXPECT_EQ(0, code) << "1: opened, 2: NoSuchFileError, 3: other error number";
}

TEST(Dir, OpenKeepsCloseOnExecDescriptorOfThatDirectory) {
  TempDir tmp;
  makeDir(tmp / "one");
  makeDir(tmp / "two");
  Dir dir(tmp / "one");
  ASSERT_TRUE(dir.isOpen());
  // The descriptor carries close-on-exec, and dirInfo describes the opened directory, not its
  // parent.
  EXPECT_TRUE(isCloseOnExec(dir.fd()));
  EXPECT_EQ(inodeOf(tmp / "one"), dir.dirInfo().inode());
  EXPECT_TRUE(dir.dirInfo().isDirectory());

  // Opening again on an open Dir replaces the directory it refers to.
  dir.open(tmp / "two");
  EXPECT_EQ(inodeOf(tmp / "two"), dir.dirInfo().inode());
}

TEST(Dir, CloseReleasesStreamAndDescriptor) {
  TempDir tmp;
  writeFile(tmp / "a");
  Dir dir(tmp.path());
  // An entry is selected first, so close must clear it as well.
  ASSERT_TRUE(dir.nextEntry());
  const int fd = dir.fd();
  dir.close();
  EXPECT_FALSE(dir.isOpen());
  EXPECT_EQ(-1, dir.fd());
  EXPECT_EQ("", dir.entryName());
  // fcntl failing shows the descriptor itself was released, not merely forgotten.
  EXPECT_EQ(-1, ::fcntl(fd, F_GETFD));
  dir.close();  // closing a closed directory is harmless
}

TEST(Dir, EntryInfoReadsStatusRelativeToDirectory) {
  TempDir tmp;
  writeFile(tmp / "file", "abc");
  makeDir(tmp / "sub");
  makeLink(tmp / "link", "sub");
  makeLink(tmp / "dangling", "nowhere");
  enum Kind { Regular, Directory, Symlink, Missing };
  const struct {
    const char* name;
    bool followLinks;
    Kind kind;
  } cases[] = {
      {"file", false, Regular},     {"file", true, Regular},     {"sub", false, Directory},
      {"sub", true, Directory},     {"link", false, Symlink},    {"link", true, Directory},
      {"dangling", false, Symlink}, {"dangling", true, Missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.followLinks ? " followed" : " not followed"));
    Dir dir(tmp.path());
    // Stops at the wanted name or at the end; the assertion below catches a name that was never
    // found.
    while (dir.nextEntry() && dir.entryName() != c.name) {
    }
    ASSERT_EQ(c.name, dir.entryName());
    if (c.kind == Missing) {
      ryv::test::expectSystemError<FsError>([&] { dir.entryInfo(c.followLinks); }, ENOENT,
                                            "entryInfo");
      continue;
    }
    const auto info = dir.entryInfo(c.followLinks);
    EXPECT_EQ(c.kind == Regular, info.isRegular());
    EXPECT_EQ(c.kind == Directory, info.isDirectory());
    EXPECT_EQ(c.kind == Symlink, info.isSymlink());
    if (c.kind == Regular) {
      // "abc" is three bytes.
      EXPECT_EQ(3, info.size());
    }
  }
}

TEST(Dir, EntryInfoOfVanishedEntryRaisesFsError) {
  TempDir tmp;
  writeFile(tmp / "gone");
  Dir dir(tmp.path());
  ASSERT_TRUE(dir.nextEntry());
  // The entry was delivered before its removal, so entryInfo looks it up afresh and fails; the
  // message quotes the name.
  ASSERT_EQ(0, ::unlink((tmp / "gone").c_str()));
  ryv::test::expectSystemError<FsError>(
      [&] { dir.entryInfo(false); }, ENOENT, "entryInfo",
      [&](const FsError& e) { EXPECT_THAT(e.what(), HasSubstr("\"gone\"")); });
}

TEST(Dir, OperationsWithoutDirectoryOrEntryAreUsageErrors) {
  TempDir tmp;
  writeFile(tmp / "only");
  // Covers never opened, opened but not yet advanced, and advanced past the last entry, plus an
  // unopened target.
  Dir closed;
  Dir beforeFirst(tmp.path());
  Dir afterLast(tmp.path());
  while (afterLast.nextEntry()) {
  }
  Dir target;
  const struct {
    const char* name;
    std::function<void()> call;
    const char* text;
    const char* function;
  } cases[] = {
      {"nextEntry closed", [&] { closed.nextEntry(); }, "No directory is open", "nextEntry"},
      {"dirInfo closed", [&] { closed.dirInfo(); }, "No directory is open", "dirInfo"},
      {"entryInfo closed", [&] { closed.entryInfo(false); }, "No valid dir or dir entry selected",
       "entryInfo"},
      {"entryInfo before first", [&] { beforeFirst.entryInfo(false); },
       "No valid dir or dir entry selected", "entryInfo"},
      {"entryInfo after last", [&] { afterLast.entryInfo(true); },
       "No valid dir or dir entry selected", "entryInfo"},
      {"entryDir closed", [&] { closed.entryDir(target); }, "The Dir object is invalid",
       "entryDir"},
      {"entryDir before first", [&] { beforeFirst.entryDir(target); }, "The Dir object is invalid",
       "entryDir"},
      {"entryDir after last", [&] { afterLast.entryDir(target); }, "The Dir object is invalid",
       "entryDir"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ryv::test::expectErrorText<UsageError>([&] { c.call(); }, c.text, c.function);
  }
  // None of the failed entryDir calls may open the target.
  EXPECT_FALSE(target.isOpen());
}

TEST(Dir, EntryDirOpensSubdirectoryReplacingTarget) {
  TempDir tmp;
  makeDir(tmp / "sub");
  writeFile(tmp / "sub/inner");
  makeDir(tmp / "other");
  writeFile(tmp / "other/stranger");

  // The target starts open on another directory to show that entryDir replaces it.
  Dir target(tmp / "other");
  Dir dir(tmp.path());
  while (dir.nextEntry() && dir.entryName() != "sub") {
  }
  ASSERT_EQ("sub", dir.entryName());
  dir.entryDir(target, false);
  ASSERT_TRUE(target.isOpen());
  EXPECT_TRUE(isCloseOnExec(target.fd()));
  EXPECT_EQ(inodeOf(tmp / "sub"), target.dirInfo().inode());
  EXPECT_EQ(std::vector<std::string>{"inner"}, remainingEntries(target));
  // Opening the entry leaves the parent's selected entry unchanged.
  EXPECT_EQ("sub", dir.entryName());
}

TEST(Dir, EntryDirOfRegularFileFails) {
  TempDir tmp;
  writeFile(tmp / "file");
  Dir dir(tmp.path());
  // The only entry is the regular file, so the first step selects it.
  ASSERT_TRUE(dir.nextEntry());
  Dir target;
  ryv::test::expectSystemError([&] { dir.entryDir(target); }, ENOTDIR, "entryDir");
  EXPECT_FALSE(target.isOpen());
}

TEST(Dir, EntryDirOfDirectorySwappedForLinkOpensOnlyWhenFollowing) {
  for (const bool followLinks : {false, true}) {
    SCOPED_TRACE(followLinks ? "following links" : "not following links");
    TempDir tmp;
    makeDir(tmp / "root");
    makeDir(tmp / "root/sub");
    makeDir(tmp / "elsewhere");
    writeFile(tmp / "elsewhere/foreign");

    Dir dir(tmp / "root");
    ASSERT_TRUE(dir.nextEntry());
    ASSERT_EQ("sub", dir.entryName());
    ASSERT_TRUE(dir.entryInfo(false).isDirectory());
    // The directory is swapped for a link between reading its status and opening it.
    ASSERT_EQ(0, ::rename((tmp / "root/sub").c_str(), (tmp / "moved").c_str()));
    // The link points outside the tree at a directory with different contents, so a followed open
    // can be told apart by its inode and entries.
    makeLink(tmp / "root/sub", tmp / "elsewhere");

    Dir target;
    if (followLinks) {
      dir.entryDir(target, true);
      ASSERT_TRUE(target.isOpen());
      EXPECT_EQ(inodeOf(tmp / "elsewhere"), target.dirInfo().inode());
      EXPECT_EQ(std::vector<std::string>{"foreign"}, remainingEntries(target));
      continue;
    }
    ryv::test::expectRaised<OsError>(
        [&] { dir.entryDir(target, false); },
        [&](const OsError& e) {
          // Either error number is accepted for the refusal to open the link as a directory.
          EXPECT_TRUE(e.errorCode() == ELOOP || e.errorCode() == ENOTDIR) << e.errorCode();
          EXPECT_STREQ("entryDir", e.function());
        });
    EXPECT_FALSE(target.isOpen());
  }
}

// What a reopened directory does with the names read before it was closed:
// each is examined and opened as the stream's own entry would be.
TEST(Dir, SelectedEntryIsExaminedAndOpenedLikeOneTheStreamDelivered) {
  TempDir tmp;
  writeFile(tmp / "file");
  makeDir(tmp / "sub");
  makeLink(tmp / "link", "sub");
  const struct {
    const char* name;
    bool followLinks;
    bool directory;  // its status is a directory's, and it opens as one
  } cases[] = {
      {"file", true, false},
      {"sub", false, true},
      {"link", false, false},
      {"link", true, true},
  };
  Dir dir(tmp.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.followLinks ? " followed" : " not followed"));
    // selectEntry sets the name that entryName, entryInfo and entryDir act on, even though the
    // stream never delivered it.
    dir.selectEntry(c.name);
    EXPECT_EQ(c.name, dir.entryName());
    EXPECT_EQ(c.directory, dir.entryInfo(c.followLinks).isDirectory());
    Dir target;
    if (c.directory) {
      dir.entryDir(target, c.followLinks);
      EXPECT_EQ(inodeOf(tmp / "sub"), target.dirInfo().inode());
    } else {
      // A file, or a link when links are not followed, is not opened as a directory, and the
      // target stays closed.
      EXPECT_THROW(dir.entryDir(target, c.followLinks), OsError);
      EXPECT_FALSE(target.isOpen());
    }
  }
  // The stream was not moved: it still yields every entry.
  EXPECT_EQ((std::vector<std::string>{"file", "link", "sub"}), remainingEntries(dir));

  Dir closed;
  ryv::test::expectErrorText<UsageError>([&] { closed.selectEntry("file"); },
                                         "No directory is open", "selectEntry");
}

TEST(Dir, DestructorReportsFailedClose) {
  TempDir tmp;
  StderrCapture capture;
  {
    Dir dir(tmp.path());
    // Closed behind the object's back, so that its own close fails.
    ::close(dir.fd());
  }
  const std::string report = capture.finish();
  // The report must begin with this header and numbered item; find returning 0 checks that it is a
  // prefix.
  EXPECT_EQ(0u, report.find("Error closing directory:\n\n\n#1)\n\t")) << report;
  EXPECT_THAT(report, HasSubstr("(close)")) << report;
  // EBADF appears in parentheses because the descriptor was already closed.
  EXPECT_THAT(report, HasSubstr("(" + std::to_string(EBADF) + ")\n\n")) << report;
}

}  // namespace
