#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <string>

#include "ExpectRaised.h"
#include "TestSupport.h"
#include "fs/Recurser.h"
#include "ryvpal/Errors.h"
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

}  // namespace
}  // namespace ryv::aux
