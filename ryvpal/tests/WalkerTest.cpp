#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ExpectRaised.h"

#include "DeepChain.h"
#include "TestSupport.h"
#include "ryvpal/Errors.h"
#include "ryvpal/fs/Walker.h"

namespace {

using ryv::FsError;
using ryv::NoSuchFileError;
using ryv::OsError;
using ryv::UsageError;
using ryv::fs::Path;
using ryv::fs::Walker;
using ryv::test::makeDir;
using ryv::test::makeLink;
using ryv::test::TempDir;
using ryv::test::writeFile;
using Lines = std::vector<std::string>;

Lines sorted(Lines lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string joined(const Lines& lines) {
  std::string text;
  for (const auto& line : lines)
    text += "  " + line + "\n";
  return text;
}

int errorCode(const ryv::Exception& e) {
  if (const auto* fs = dynamic_cast<const FsError*>(&e)) return fs->errorCode();
  if (const auto* os = dynamic_cast<const OsError*>(&e)) return os->errorCode();
  return -1;
}

// Records every callback as one line, "<kind> R<path below the root> s<state>
// d<depth>" plus " <operation>:<error number>" when the walker holds an error,
// and checks the walk state against the path it comes with.
class Recorder : public Walker::Visitor {
 public:
  Recorder(const std::string& root, int options)
      : root_(root), followLinks_(options & Walker::FollowLinks) {}

  int visit(const Path& path, Walker& walker) override { return record("visit", path, walker); }
  int nodeError(const Path& path, Walker& walker) override {
    return record("nodeError", path, walker);
  }

  Lines calls;                                    // in callback order
  Lines problems;                                 // walk state contradicting the path
  std::function<int(const std::string&)> answer;  // result for a call line; 0 without

 private:
  int record(const char* kind, const Path& path, Walker& walker) {
    std::string line = std::string(kind) + " R" + path.str().substr(root_.size()) + " s" +
                       std::to_string(walker.state) + " d" + std::to_string(walker.depth);
    if (walker.error)
      line += " " + std::string(walker.error->function()) + ":" +
              std::to_string(errorCode(*walker.error));
    calls.push_back(line);
    check(line, path.str(), walker);
    return answer ? answer(line) : 0;
  }

  void check(const std::string& line, const std::string& path, const Walker& walker) {
    const auto problem = [&](const std::string& what) { problems.push_back(line + ": " + what); };
    if (path.compare(0, root_.size(), root_) != 0) problem("path outside the root");
    const std::string leaf = path.substr(path.rfind('/') + 1);
    if (path.substr(walker.nameStart) != leaf) problem("nameStart misses the leaf");
    if (walker.entryName() != leaf) problem("entryName is not the leaf");
    if (!walker.info != bool(walker.state & Walker::StatusUnknown)) problem("info vs state");
    if (!walker.error != !(walker.state & (Walker::StatusUnknown | Walker::DirUnreadable)))
      problem("error vs state");
    if ((walker.parentFd() == -1) != (path == root_)) problem("parentFd vs root");
    if (walker.parentFd() == -1 || !walker.info) return;
    struct stat status;
    const int flags = followLinks_ ? 0 : AT_SYMLINK_NOFOLLOW;
    if (::fstatat(walker.parentFd(), walker.entryName().c_str(), &status, flags) != 0)
      problem("fstatat relative to parentFd failed");
    else if (status.st_ino != walker.info->inode())
      problem("parentFd/entryName name another entry");
  }

  std::string root_;
  bool followLinks_;
};

struct Walk {
  int result;
  Lines calls;
  Lines problems;
};

Walk walkTree(const std::string& root, int options,
              std::function<int(const std::string&)> answer = {}) {
  Recorder recorder(root, options);
  recorder.answer = std::move(answer);
  Walker walker(root, &recorder, options);
  const int result = walker.run();
  return {result, recorder.calls, recorder.problems};
}

// R/file1, R/sub/file2, R/sub/deeper/file3 and the empty R/empty.
std::string makeSmallTree(const TempDir& tmp) {
  const std::string root = tmp / "R";
  makeDir(root);
  writeFile(root + "/file1");
  makeDir(root + "/sub");
  writeFile(root + "/sub/file2");
  makeDir(root + "/sub/deeper");
  writeFile(root + "/sub/deeper/file3");
  makeDir(root + "/empty");
  return root;
}

TEST(Walker, OptionsChooseDirectoryVisits) {
  TempDir tmp;
  const std::string root = makeSmallTree(tmp);
  const Lines files = {"visit R/file1 s0 d1", "visit R/sub/file2 s0 d2",
                       "visit R/sub/deeper/file3 s0 d3"};
  const Lines before = {"visit R s0 d0", "visit R/sub s0 d1", "visit R/sub/deeper s0 d2",
                        "visit R/empty s0 d1"};
  const Lines after = {"visit R s4 d0", "visit R/sub s4 d1", "visit R/sub/deeper s4 d2",
                       "visit R/empty s4 d1"};
  for (const int options : std::initializer_list<int>{0, Walker::VisitAfter, Walker::VisitBefore,
                                                      Walker::VisitBefore | Walker::VisitAfter}) {
    SCOPED_TRACE("options " + std::to_string(options));
    Lines expected = files;
    if (options & Walker::VisitBefore)
      expected.insert(expected.end(), before.begin(), before.end());
    if (options & Walker::VisitAfter) expected.insert(expected.end(), after.begin(), after.end());
    const Walk walk = walkTree(root, options);
    EXPECT_EQ(0, walk.result);
    EXPECT_EQ(sorted(expected), sorted(walk.calls));
    EXPECT_EQ(Lines{}, walk.problems);
  }
}

TEST(Walker, DirectoryIsVisitedAroundItsContents) {
  TempDir tmp;
  const std::string root = makeSmallTree(tmp);
  const Walk walk = walkTree(root, Walker::VisitBefore | Walker::VisitAfter);
  const auto position = [&](const std::string& line) {
    return std::find(walk.calls.begin(), walk.calls.end(), line) - walk.calls.begin();
  };
  EXPECT_LT(position("visit R/sub s0 d1"), position("visit R/sub/file2 s0 d2"));
  EXPECT_LT(position("visit R/sub/deeper s4 d2"), position("visit R/sub s4 d1"));
  EXPECT_LT(position("visit R/sub/file2 s0 d2"), position("visit R/sub s4 d1"));
  EXPECT_EQ("visit R s0 d0", walk.calls.front());
  EXPECT_EQ("visit R s4 d0", walk.calls.back());
}

TEST(Walker, StopResultEndsWholeWalk) {
  TempDir tmp;
  const std::string root = makeSmallTree(tmp);
  const int options = Walker::VisitBefore | Walker::VisitAfter;
  const struct {
    const char* name;
    std::function<bool(const std::string&)> stopsAt;
    int result;
  } cases[] = {
      {"first file, stop", [](const std::string& l) { return l.find("/file") != l.npos; }, 1},
      {"first file, stop and skip", [](const std::string& l) { return l.find("/file") != l.npos; },
       Walker::Stop | Walker::SkipRest},
      {"deepest file", [](const std::string& l) { return l.find("/file3") != l.npos; }, 1},
      {"first post-visit", [](const std::string& l) { return l.find(" s4 ") != l.npos; }, 1},
      {"root pre-visit", [](const std::string& l) { return l == "visit R s0 d0"; }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stopLine;
    const Walk walk = walkTree(root, options, [&](const std::string& line) {
      if (!stopLine.empty() || !c.stopsAt(line)) return 0;
      stopLine = line;
      return c.result;
    });
    EXPECT_EQ(Walker::Stop, walk.result);
    ASSERT_FALSE(stopLine.empty());
    EXPECT_EQ(stopLine, walk.calls.back()) << joined(walk.calls);
    EXPECT_EQ(Lines{}, walk.problems);
  }
}

TEST(Walker, SkipRestLeavesDirectoryButKeepsItsPostVisit) {
  TempDir tmp;
  const std::string root = tmp / "R";
  makeDir(root);
  makeDir(root + "/flat");
  for (const char* name : {"a", "b", "c"})
    writeFile(root + "/flat/" + name);
  makeDir(root + "/other");
  writeFile(root + "/other/x");
  writeFile(root + "/top");

  std::string skipLine;
  const Walk walk = walkTree(root, Walker::VisitAfter, [&](const std::string& line) {
    if (line.find("R/flat/") == line.npos) return 0;
    skipLine = line;
    return static_cast<int>(Walker::SkipRest);
  });
  EXPECT_EQ(0, walk.result);
  ASSERT_FALSE(skipLine.empty());
  const Lines expected = {skipLine,
                          "visit R/flat s4 d1",
                          "visit R/other/x s0 d2",
                          "visit R/other s4 d1",
                          "visit R/top s0 d1",
                          "visit R s4 d0"};
  EXPECT_EQ(sorted(expected), sorted(walk.calls));
  EXPECT_EQ(Lines{}, walk.problems);
}

TEST(Walker, NonZeroPreVisitSkipsContentsAndPostVisit) {
  TempDir tmp;
  const std::string root = makeSmallTree(tmp);
  const Walk walk =
      walkTree(root, Walker::VisitBefore | Walker::VisitAfter,
               [](const std::string& line) { return line == "visit R/sub s0 d1" ? 2 : 0; });
  EXPECT_EQ(0, walk.result);
  const Lines expected = {"visit R s0 d0",       "visit R/file1 s0 d1", "visit R/sub s0 d1",
                          "visit R/empty s0 d1", "visit R/empty s4 d1", "visit R s4 d0"};
  EXPECT_EQ(sorted(expected), sorted(walk.calls));
}

TEST(Walker, LinksAreDescendedOnlyWhenFollowed) {
  TempDir tmp;
  const std::string root = tmp / "R";
  makeDir(root);
  makeDir(root + "/real");
  writeFile(root + "/real/inner");
  makeLink(root + "/link", "real");
  makeLink(root + "/dangling", "nowhere");
  const struct {
    int options;
    Lines expected;
  } cases[] = {
      {0, {"visit R/link s0 d1", "visit R/dangling s0 d1", "visit R/real/inner s0 d2"}},
      {Walker::FollowLinks,
       {"visit R/link/inner s0 d2",
        "nodeError R/dangling s1 d1 entryInfo:" + std::to_string(ENOENT),
        "visit R/real/inner s0 d2"}},
      {Walker::FollowLinks | Walker::VisitBefore,
       {"visit R s0 d0", "visit R/link s0 d1", "visit R/link/inner s0 d2",
        "nodeError R/dangling s1 d1 entryInfo:" + std::to_string(ENOENT), "visit R/real s0 d1",
        "visit R/real/inner s0 d2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("options " + std::to_string(c.options));
    const Walk walk = walkTree(root, c.options);
    EXPECT_EQ(sorted(c.expected), sorted(walk.calls));
    EXPECT_EQ(Lines{}, walk.problems);
  }
}

TEST(Walker, LinkBackUpTheTreeIsNotEnteredAgain) {
  TempDir tmp;
  const std::string root = tmp / "R";
  makeDir(root);
  makeDir(root + "/real");
  makeLink(root + "/real/up", "..");
  const std::string loop = " walk:" + std::to_string(ELOOP);
  const Walk walk = walkTree(root, Walker::FollowLinks | Walker::VisitBefore | Walker::VisitAfter);
  const Lines expected = {"visit R s0 d0",
                          "visit R s4 d0",
                          "visit R/real s0 d1",
                          "visit R/real s4 d1",
                          "nodeError R/real/up s2 d2" + loop,
                          "nodeError R/real/up s6 d2" + loop};
  EXPECT_EQ(sorted(expected), sorted(walk.calls));
  EXPECT_EQ(Lines{}, walk.problems);
}

TEST(Walker, UnreadableDirectoryGoesToNodeErrorAndSiblingsAreWalked) {
  TempDir tmp;
  ASSERT_EQ(0, ::chmod(tmp.path().c_str(), 0755));
  const std::string root = tmp / "R";
  makeDir(root);
  makeDir(root + "/open");
  writeFile(root + "/open/f");
  makeDir(root + "/locked");
  writeFile(root + "/locked/hidden");
  ASSERT_EQ(0, ::chmod((root + "/locked").c_str(), 0));
  writeFile(root + "/top");

  const std::string denied = " entryDir:" + std::to_string(EACCES);
  const struct {
    int options;
    Lines expected;
  } cases[] = {
      // Without directory visits an unreadable directory passes unreported.
      {0, {"visit R/open/f s0 d2", "visit R/top s0 d1"}},
      {Walker::VisitBefore | Walker::VisitAfter,
       {"visit R s0 d0", "visit R/open s0 d1", "visit R/open/f s0 d2", "visit R/open s4 d1",
        "nodeError R/locked s2 d1" + denied, "nodeError R/locked s6 d1" + denied,
        "visit R/top s0 d1", "visit R s4 d0"}},
  };
  // As root the directory would be readable: walk as the unprivileged account.
  const int code = ryv::test::runAsTestAccount([&] {
    int failures = 0;
    for (const auto& c : cases) {
      const Walk walk = walkTree(root, c.options);
      if (sorted(walk.calls) != sorted(c.expected) || !walk.problems.empty()) {
        std::cerr << "options " << c.options << ": expected\n"
                  << joined(sorted(c.expected)) << "got\n"
                  << joined(sorted(walk.calls)) << "problems\n"
                  << joined(walk.problems);
        ++failures;
      }
    }
    return failures;
  });
  EXPECT_EQ(0, code) << "cases failed as the test account (see its output above)";
}

TEST(Walker, ParentFdAndEntryNameLetVisitorActRelativeToDirectory) {
  TempDir tmp;
  const std::string root = makeSmallTree(tmp);
  makeLink(root + "/sub/link", "/");

  // Removes every entry below the root through its directory's descriptor.
  class Remover : public Walker::Visitor {
   public:
    int visit(const Path&, Walker& walker) override {
      if (walker.parentFd() == -1) return 0;
      const int flags = walker.info->isDirectory() ? AT_REMOVEDIR : 0;
      if (::unlinkat(walker.parentFd(), walker.entryName().c_str(), flags) != 0) ++failures;
      return 0;
    }
    int failures = 0;
  } remover;
  Walker walker(root, &remover, Walker::VisitAfter);
  EXPECT_EQ(0, walker.run());
  EXPECT_EQ(0, remover.failures);
  struct stat status;
  EXPECT_EQ(0, ::lstat(root.c_str(), &status));
  EXPECT_EQ(0, ::rmdir(root.c_str())) << "the root is not empty";
  EXPECT_EQ(-1, walker.parentFd());
}

TEST(Walker, DefaultNodeErrorCallsVisit) {
  TempDir tmp;
  const std::string root = tmp / "R";
  makeDir(root);
  makeLink(root + "/dangling", "nowhere");
  struct VisitOnly : Walker::Visitor {
    int visit(const Path& path, Walker& walker) override {
      seen.push_back(path.str() + " " + std::to_string(walker.state));
      return 0;
    }
    Lines seen;
  } visitor;
  Walker walker(root, &visitor, Walker::FollowLinks);
  walker.run();
  EXPECT_EQ(Lines{root + "/dangling 1"}, visitor.seen);
}

TEST(Walker, RunFailsWithoutVisitorOrReadableRoot) {
  TempDir tmp;
  writeFile(tmp / "file");
  Recorder recorder(tmp.path(), 0);
  ryv::test::expectErrorText<UsageError>([&] { Walker(tmp.path(), nullptr, 0).run(); },
                                         "No visitor set", "run");
  const struct {
    const char* name;
    std::string root;
    int error;
  } cases[] = {{"missing root", tmp / "missing", ENOENT}, {"file as root", tmp / "file", ENOTDIR}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ryv::test::expectSystemError<FsError>(
        [&] { Walker(c.root, &recorder, Walker::VisitBefore).run(); }, c.error, "open",
        [&](const FsError& e) {
          EXPECT_EQ(c.error == ENOENT, dynamic_cast<const NoSuchFileError*>(&e) != nullptr);
        });
  }
  EXPECT_EQ(Lines{}, recorder.calls);
}

TEST(Walker, VisitorExceptionLeavesWalkerReusable) {
  TempDir tmp;
  const std::string root = makeSmallTree(tmp);
  struct Thrower : Walker::Visitor {
    int visit(const Path&, Walker& walker) override {
      if (throwing && walker.depth == 2) RYV_RAISE(ryv::RuntimeError("visitor failed"), "visit");
      ++visits;
      return 0;
    }
    bool throwing = true;
    int visits = 0;
  } visitor;
  Walker walker(root, &visitor, 0);
  EXPECT_THROW(walker.run(), ryv::RuntimeError);
  EXPECT_EQ(-1, walker.parentFd());
  EXPECT_EQ(nullptr, walker.info);

  visitor.throwing = false;
  visitor.visits = 0;
  EXPECT_EQ(0, walker.run());
  EXPECT_EQ(3, visitor.visits);
}

// Records every callback as "<kind> <leaf> s<state> d<depth>" plus
// " <operation>:<error number>" when the walker holds an error, naming the
// entry by its own name only, so that a walk of a tree too deep to keep every
// path can be recorded; checks the walk state against the path as Recorder
// does. `onCall` runs after each call is recorded. After `maxCalls` calls it
// stops the walk, so that one that comes back to what it walked ends.
class LeafRecorder : public Walker::Visitor {
 public:
  LeafRecorder(const std::string& root, std::size_t maxCalls) : root_(root), maxCalls_(maxCalls) {}

  int visit(const Path& path, Walker& walker) override { return record("visit", path, walker); }
  int nodeError(const Path& path, Walker& walker) override {
    return record("nodeError", path, walker);
  }

  Lines calls;
  Lines problems;
  std::function<void(const std::string&)> onCall;

 private:
  int record(const char* kind, const Path& path, Walker& walker) {
    const std::string& text = path.str();
    const std::string leaf = text.substr(text.rfind('/') + 1);
    std::string line = std::string(kind) + " " + leaf + " s" + std::to_string(walker.state) + " d" +
                       std::to_string(walker.depth);
    if (walker.error)
      line += " " + std::string(walker.error->function()) + ":" +
              std::to_string(errorCode(*walker.error));
    calls.push_back(line);
    check(line, text, leaf, walker);
    if (onCall) onCall(line);
    return calls.size() < maxCalls_ ? 0 : Walker::Stop;
  }

  void check(const std::string& line, const std::string& path, const std::string& leaf,
             const Walker& walker) {
    const auto problem = [&](const std::string& what) { problems.push_back(line + ": " + what); };
    if (path.compare(0, root_.size(), root_) != 0) problem("path outside the root");
    if (walker.nameStart + leaf.size() != path.size()) problem("nameStart misses the leaf");
    if (walker.entryName() != leaf) problem("entryName is not the leaf");
    if (!walker.info != bool(walker.state & Walker::StatusUnknown)) problem("info vs state");
    const int lost = Walker::DirUnreadable | Walker::AfterContents;
    if (walker.parentFd() == -1) {
      // Only the root and a directory the walk lost its way back to have none.
      if (walker.depth != 0 && (walker.state & lost) != lost) problem("no parentFd");
      return;
    }
    if (walker.depth == 0) problem("parentFd at the root");
    if (!walker.info) return;
    struct stat status;
    if (::fstatat(walker.parentFd(), leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
      problem("fstatat relative to parentFd failed");
    else if (status.st_ino != walker.info->inode())
      problem("parentFd/entryName name another entry");
  }

  std::string root_;
  std::size_t maxCalls_;
};

constexpr int kOpenRead = ryv::test::kChainOpen;

// Makes `levels` directories "a", each inside the one before, in `root`, and
// an empty file "end" in the innermost one. Works through descriptors: the
// paths of a deep chain are too long to be used.
void makeChain(const std::string& root, std::size_t levels) {
  int fd = ::open(root.c_str(), kOpenRead);
  ASSERT_NE(-1, fd) << root;
  for (std::size_t level = 0; level < levels; ++level) {
    int next = -1;
    if (::mkdirat(fd, "a", 0755) == 0) next = ::openat(fd, "a", kOpenRead);
    ::close(fd);
    ASSERT_NE(-1, next) << "level " << level << ": " << std::strerror(errno);
    fd = next;
  }
  const int end = ::openat(fd, "end", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ::close(fd);
  ASSERT_NE(-1, end);
  ::close(end);
}


// The calls a walk with `options` makes in a chain of `levels` directories
// below the root "R", in order.
Lines chainCalls(std::size_t levels, int options) {
  Lines calls;
  const auto name = [](std::size_t depth) { return depth == 0 ? "R" : "a"; };
  if (options & Walker::VisitBefore) {
    for (std::size_t depth = 0; depth <= levels; ++depth)
      calls.push_back(std::string("visit ") + name(depth) + " s0 d" + std::to_string(depth));
  }
  calls.push_back("visit end s0 d" + std::to_string(levels + 1));
  if (options & Walker::VisitAfter) {
    for (std::size_t depth = levels + 1; depth-- > 0;)
      calls.push_back(std::string("visit ") + name(depth) + " s4 d" + std::to_string(depth));
  }
  return calls;
}

// Where two call lists part, for a failure message.
std::string firstDifference(const Lines& expected, const Lines& got) {
  std::size_t i = 0;
  while (i < expected.size() && i < got.size() && expected[i] == got[i])
    ++i;
  const auto at = [i](const Lines& lines) { return i < lines.size() ? lines[i] : "<end>"; };
  return "call " + std::to_string(i) + ": expected " + at(expected) + ", got " + at(got) + " (" +
         std::to_string(expected.size()) + " expected, " + std::to_string(got.size()) + " got)";
}

// A chain far deeper than the call stack could recurse, walked in a child
// whose descriptor limit is far below its depth: every directory comes before
// and after its contents, in order, each relative to its open parent.
TEST(Walker, DeepChainIsWalkedInOrderWithinTheDescriptorLimit) {
  constexpr std::size_t levels = 20000;
  TempDir tmp;
  const std::string root = tmp / "R";
  makeDir(root);
  const ryv::test::ChainCleanup cleanup{root};
  ASSERT_NO_FATAL_FAILURE(makeChain(root, levels));

  const int options = Walker::VisitBefore | Walker::VisitAfter;
  const int code = ryv::test::runInChild([&] {
    rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
    limit.rlim_cur = 256;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
    const Lines expected = chainCalls(levels, options);
    LeafRecorder recorder(root, expected.size() + 1);
    Walker walker(root, &recorder, options);
    if (walker.run() != 0) return 3;
    if (recorder.calls != expected) {
      std::cerr << firstDifference(expected, recorder.calls) << '\n';
      return 4;
    }
    if (!recorder.problems.empty()) {
      std::cerr << recorder.problems.size() << " problems, first: " << recorder.problems[0] << '\n';
      return 5;
    }
    return 0;
  });
  EXPECT_EQ(0, code) << "2 limit not set, 3 stopped, 4 wrong calls, 5 wrong walk state";
}

// A directory moved away, while the walk is so far below it that the one
// holding it was closed, leads ".." elsewhere: the holder and everything
// above it go to nodeError with ESTALE, and the moved one gets no visit
// after its contents, which would have to name it relative to a directory
// that is not its holder.
TEST(Walker, DirectoryMovedAwayBelowTheWindowIsNotClimbedOutOf) {
  const std::size_t levels = 3 * Walker::kOpenLevels;
  const std::size_t moved = Walker::kOpenLevels;  // its holder is closed at the bottom
  const std::string stale = " walk:" + std::to_string(ESTALE);
  for (const int options : {Walker::VisitBefore | Walker::VisitAfter, int(Walker::VisitAfter),
                            int(Walker::VisitBefore)}) {
    SCOPED_TRACE("options " + std::to_string(options));
    TempDir tmp;
    const std::string root = tmp / "R";
    makeDir(root);
    makeDir(tmp / "elsewhere");
    ASSERT_NO_FATAL_FAILURE(makeChain(root, levels));
    std::string movedPath = root;
    for (std::size_t level = 0; level < moved; ++level)
      movedPath += "/a";

    Lines expected = chainCalls(levels, options & Walker::VisitBefore);
    if (options & Walker::VisitAfter) {
      for (std::size_t depth = levels + 1; depth-- > moved + 1;)
        expected.push_back("visit a s4 d" + std::to_string(depth));
    }
    for (std::size_t depth = moved; depth-- > 0;)
      expected.push_back("nodeError " + std::string(depth == 0 ? "R" : "a") + " s6 d" +
                         std::to_string(depth) + stale);

    LeafRecorder recorder(root, expected.size() + 1);
    recorder.onCall = [&](const std::string& line) {
      if (line.rfind("visit end ", 0) == 0) {
        ASSERT_EQ(0, ::rename(movedPath.c_str(), (tmp / "elsewhere/a").c_str()));
      }
    };
    Walker walker(root, &recorder, options);
    EXPECT_EQ(0, walker.run());
    EXPECT_EQ(expected, recorder.calls) << firstDifference(expected, recorder.calls);
    EXPECT_EQ(Lines{}, recorder.problems);
  }
}

// Below the root "R": `wideDepth` levels "a" with a file "side" each, the
// last one wide, with many files, three subdirectories holding chains deeper
// than the walk's window, and a link to one more such chain elsewhere in the
// tree, whose innermost directory links back to the root. Returns the calls a
// walk with VisitBefore and VisitAfter makes (in Recorder's form), in any
// order.
Lines makeWideTree(const std::string& root, std::size_t wideDepth, bool followLinks) {
  Lines calls;
  const auto dir = [&](const std::string& relative, std::size_t depth, bool create) {
    if (create) makeDir(root + relative);
    for (const char* state : {" s0 d", " s4 d"})
      calls.push_back("visit R" + relative + state + std::to_string(depth));
  };
  const auto file = [&](const std::string& relative, std::size_t depth, bool create) {
    if (create) writeFile(root + relative);
    calls.push_back("visit R" + relative + " s0 d" + std::to_string(depth));
  };
  // Followed, a link to the root is met as a directory the walk is inside,
  // though that one was closed long ago.
  const std::string loop = " walk:" + std::to_string(ELOOP);
  const auto rootLink = [&](const std::string& relative, std::size_t depth, bool create) {
    if (create) makeLink(root + relative, root);
    if (!followLinks) {
      calls.push_back("visit R" + relative + " s0 d" + std::to_string(depth));
      return;
    }
    for (const char* state : {" s2 d", " s6 d"})
      calls.push_back("nodeError R" + relative + state + std::to_string(depth) + loop);
  };
  const std::size_t chainLevels = Walker::kOpenLevels + 4;
  const auto chain = [&](std::string relative, std::size_t depth, bool create, bool linkBack) {
    for (std::size_t level = 0; level < chainLevels; ++level) {
      relative += "/a";
      dir(relative, ++depth, create);
    }
    file(relative + "/leaf", depth + 1, create);
    if (linkBack) rootLink(relative + "/up", depth + 1, create);
  };

  dir("", 0, true);
  std::string wide;
  for (std::size_t depth = 0; depth < wideDepth; ++depth) {
    file(wide + "/side", depth + 1, true);
    wide += "/a";
    dir(wide, depth + 1, true);
  }
  for (int i = 0; i < 200; ++i)
    file(wide + "/f" + std::to_string(i), wideDepth + 1, true);
  for (const char* sub : {"/s0", "/s1", "/s2"}) {
    dir(wide + sub, wideDepth + 1, true);
    chain(wide + sub, wideDepth + 1, true, false);
  }
  dir("/other", 1, true);
  dir("/other/target", 2, true);
  chain("/other/target", 2, true, true);
  makeLink(root + wide + "/link", root + "/other/target");
  if (followLinks) {
    dir(wide + "/link", wideDepth + 1, false);
    chain(wide + "/link", wideDepth + 1, false, true);
  } else {
    file(wide + "/link", wideDepth + 1, false);
  }
  return calls;
}

// A wide directory at the window's edge is closed in the middle of its
// entries while the walk is deep below it and opened again on the way back,
// more than once: every entry still comes exactly once, examined relative to
// the reopened directory. Followed through the link, the chain elsewhere has
// another directory as "..", so the wide one stays open meanwhile; the link
// back to the root is not entered.
TEST(Walker, WideDirectoriesAtTheWindowEdgeKeepEveryEntryOnce) {
  for (const std::size_t wideDepth :
       {Walker::kOpenLevels - 1, Walker::kOpenLevels, Walker::kOpenLevels + 1}) {
    for (const bool followLinks : {false, true}) {
      SCOPED_TRACE("wide directory at depth " + std::to_string(wideDepth) +
                   (followLinks ? ", following links" : ""));
      TempDir tmp;
      const std::string root = tmp / "R";
      const Lines expected = makeWideTree(root, wideDepth, followLinks);
      const int options =
          Walker::VisitBefore | Walker::VisitAfter | (followLinks ? Walker::FollowLinks : 0);
      // A walk that comes back to what it walked is stopped.
      std::size_t calls = 0;
      const Walk walk = walkTree(root, options, [&](const std::string&) {
        return ++calls > expected.size() ? static_cast<int>(Walker::Stop) : 0;
      });
      EXPECT_EQ(0, walk.result);
      std::map<std::string, int> seen;
      for (const auto& line : walk.calls)
        ++seen[line];
      for (const auto& [line, count] : seen)
        EXPECT_EQ(1, count) << line;
      EXPECT_EQ(sorted(expected), sorted(walk.calls));
      EXPECT_EQ(Lines{}, walk.problems);
    }
  }
}

}  // namespace
