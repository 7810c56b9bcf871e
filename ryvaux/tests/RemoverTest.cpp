#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>

#include "ExpectRaised.h"
#include "DeepChain.h"
#include "TestSupport.h"
#include "fs/Recurser.h"
#include "ryvpal/Errors.h"
#include "ryvpal/fs/Dir.h"
#include "ryvpal/fs/Info.h"
#include "ryvpal/fs/Ops.h"

namespace ryv::aux {
namespace {

using test::TempDir;

// A tree with every kind of entry, and links that point out of it.
std::string makeTree(const TempDir& dir) {
  const std::string root = dir / "tree";
  test::makeDir(root);
  test::makeDir(root + "/sub");
  test::makeDir(root + "/sub/deeper");
  test::makeDir(root + "/empty");
  test::writeFile(root + "/file", "x");
  test::writeFile(root + "/sub/deeper/file", "y");
  test::makeLink(root + "/sub/to-outside", dir / "outside");
  test::makeLink(root + "/to-outside-file", dir / "outside/kept");
  test::makeLink(root + "/dangling", dir / "nowhere");
  EXPECT_EQ(0, ::mkfifo((root + "/fifo").c_str(), 0600));
  return root;
}

TEST(Remover, RemovesTheTreeButNothingLinksPointTo) {
  for (const char* suffix : {"", "/", "//"}) {
    SCOPED_TRACE(std::string("root written with '") + suffix + "'");
    TempDir dir;
    test::makeDir(dir / "outside");
    test::writeFile(dir / "outside/kept", "keep me");
    const std::string root = makeTree(dir);

    Remover().remove(root + suffix);
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ("keep me", test::readFile(dir / "outside/kept"));
    EXPECT_TRUE(fs::exists(dir / "outside"));
  }
}

// A mount point's contents go, the directory itself stays.
TEST(Remover, RemoveContentsKeepsTheDirectory) {
  TempDir dir;
  test::makeDir(dir / "outside");
  test::writeFile(dir / "outside/kept", "keep me");
  const std::string root = makeTree(dir);
  Remover().removeContents(root);
  ASSERT_TRUE(fs::Info(root, false).isDirectory());
  EXPECT_EQ(0, ::rmdir(root.c_str())) << "not emptied";
  EXPECT_EQ("keep me", test::readFile(dir / "outside/kept"));
}

TEST(Remover, MissingRootOrFileRootFails) {
  TempDir dir;
  EXPECT_THROW(Remover().remove(dir / "missing"), NoSuchFileError);
  test::writeFile(dir / "file", "x");
  EXPECT_THROW(Remover().remove(dir / "file"), FsError);
  EXPECT_TRUE(fs::exists(dir / "file"));
}

// A root that is a link is refused, whatever it points to, before anything
// is removed: neither the link's target nor its contents go.
TEST(Remover, LinkAsRootIsRefusedAndNothingGoes) {
  for (const char* suffix : {"", "/", "//"}) {
    SCOPED_TRACE(std::string("root written with '") + suffix + "'");
    TempDir dir;
    test::makeDir(dir / "target");
    test::writeFile(dir / "target/kept", "keep me");
    test::makeLink(dir / "link", dir / "target");
    // A link root is not removed through: opening it without following links fails.
    test::expectSystemError<FsError>([&] { Remover().remove(dir / "link" + suffix); }, ELOOP,
                                     "open");
    EXPECT_EQ("keep me", test::readFile(dir / "target/kept"));
    EXPECT_TRUE(fs::Info(dir / "link", false).isSymlink());
  }
}

TEST(Remover, FirstUnreadableEntryEndsTheRemoval) {
  // As root every directory is readable: the account meets the locked one.
  TempDir dir;
  ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
  const std::string root = dir / "tree";
  test::makeDir(root, 0777);
  test::makeDir(root + "/locked", 0777);
  test::writeFile(root + "/locked/inside", "x", 0666);
  ASSERT_EQ(0, ::chmod((root + "/locked").c_str(), 0));

  const int code = test::runAsTestAccount([&] {
    try {
      Remover().remove(root);
      return 1;
    } catch (const Exception& e) {
      return std::string(e.function()) == "nodeError" ? 0 : 2;
    }
  });
  EXPECT_EQ(0, code);
  ::chmod((root + "/locked").c_str(), 0755);
  EXPECT_TRUE(fs::exists(root + "/locked/inside")) << "nothing below it was touched";
}

constexpr int kOpenRead = ryv::test::kChainOpen;

// Makes `levels` directories "a", each inside the one before, in `root`, a
// file "side" on every level and, in the innermost one, a file "end" and a
// link "out" to `outside`. Works through descriptors: the paths of a deep
// chain are too long to be used.
void makeChain(const std::string& root, std::size_t levels, const std::string& outside) {
  int fd = ::open(root.c_str(), kOpenRead);
  ASSERT_NE(-1, fd) << root;
  for (std::size_t level = 0;; ++level) {
    const int side = ::openat(fd, "side", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (side != -1) ::close(side);
    if (side == -1 || level == levels) break;
    int next = -1;
    if (::mkdirat(fd, "a", 0755) == 0) next = ::openat(fd, "a", kOpenRead);
    ::close(fd);
    ASSERT_NE(-1, next) << "level " << level << ": " << std::strerror(errno);
    fd = next;
  }
  const int end = ::openat(fd, "end", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  const int out = ::symlinkat(outside.c_str(), fd, "out");
  ::close(fd);
  ASSERT_NE(-1, end);
  ::close(end);
  ASSERT_EQ(0, out);
}



// A tree far deeper than the call stack could recurse goes completely, in a
// child whose descriptor limit is far below its depth, by every way in.
TEST(Remover, RemovesAChainDeeperThanTheStackWithFewDescriptors) {
  constexpr std::size_t levels = 20000;
  const struct {
    const char* name;
    std::function<void(const std::string& root)> remove;
    bool rootStays;
  } cases[] = {
      {"remove", [](const std::string& root) { Remover().remove(root); }, false},
      {"removeContents", [](const std::string& root) { Remover().removeContents(root); }, true},
      {"removeEntry",
       [](const std::string& root) {
         const int parent = ::open(fs::Path(root).parent().c_str(), O_PATH | O_DIRECTORY);
         if (parent == -1) RYV_RAISE(FsError(fs::Path(root).parent()), "open");
         try {
           Remover().removeEntry(parent, "tree", root);
         } catch (...) {
           ::close(parent);
           throw;
         }
         ::close(parent);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test::writeFile(dir / "kept", "keep me");
    const std::string root = dir / "tree";
    test::makeDir(root);
    const ryv::test::ChainCleanup cleanup{root};
    ASSERT_NO_FATAL_FAILURE(makeChain(root, levels, dir / "kept"));

    const int code = test::runInChild([&] {
      rlimit limit;
      if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
      limit.rlim_cur = 256;
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
      try {
        c.remove(root);
      } catch (const Exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
      }
      return 0;
    });
    EXPECT_EQ(0, code) << "1 failed (see its output above), 2 limit not set";
    if (c.rootStays) {
      ASSERT_TRUE(fs::Info(root, false).isDirectory());
      EXPECT_TRUE(fs::Dir::isEmpty(root));
    } else {
      EXPECT_FALSE(fs::exists(root));
    }
    EXPECT_EQ("keep me", test::readFile(dir / "kept"));
  }
}

// A directory moved away while the removal is so far below it that the one
// holding it was closed: on the way back ".." leads to its new place, which
// is not taken for the holder. The removal ends there, reporting the holder,
// and nothing is removed in the new place or above the moved directory.
TEST(Remover, DirectoryMovedAwayDuringRemovalIsNotClimbedOutOf) {
  const std::size_t levels = 3 * fs::Walker::kOpenLevels;
  const std::size_t moved = fs::Walker::kOpenLevels;  // its holder is closed at the bottom
  TempDir dir;
  test::writeFile(dir / "kept", "keep me");
  test::makeDir(dir / "elsewhere");
  test::writeFile(dir / "elsewhere/side", "keep me too");
  const std::string root = dir / "tree";
  test::makeDir(root);
  ASSERT_NO_FATAL_FAILURE(makeChain(root, levels, dir / "kept"));
  std::string holder = root;
  for (std::size_t level = 1; level < moved; ++level)
    holder += "/a";

  // Moves the directory when the removal reaches the bottom of the chain.
  class MovingRemover : public Remover {
   public:
    MovingRemover(std::string from, std::string to) : from_(std::move(from)), to_(std::move(to)) {}
    int visit(const fs::Path& path, fs::Walker& walker) override {
      if (!moved_ && walker.entryName() == "end") {
        moved_ = true;
        EXPECT_EQ(0, ::rename(from_.c_str(), to_.c_str())) << std::strerror(errno);
      }
      return Remover::visit(path, walker);
    }

   private:
    std::string from_;
    std::string to_;
    bool moved_ = false;
  } remover(holder + "/a", dir / "elsewhere/a");

  test::expectSystemError<FsError>(
      [&] { remover.remove(root); }, ESTALE, "nodeError",
      [&](const FsError& e) { EXPECT_EQ(holder, e.location().str()); });
  EXPECT_TRUE(fs::Info(holder, false).isDirectory());
  EXPECT_EQ("keep me too", test::readFile(dir / "elsewhere/side"));
  // What was below the moved directory went; the directory itself, with
  // nothing left to name it by, stays.
  ASSERT_TRUE(fs::Info(dir / "elsewhere/a", false).isDirectory());
  EXPECT_TRUE(fs::Dir::isEmpty(dir / "elsewhere/a"));
  EXPECT_EQ("keep me", test::readFile(dir / "kept"));
}

}  // namespace
}  // namespace ryv::aux
