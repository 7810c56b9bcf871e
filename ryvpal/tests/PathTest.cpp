/*
 * Checks ryv::fs::Path as tables of inputs and expected results for the text operations, plus a
 * few direct cases for splitting, joining, roots and going up. Most checks are pure string work.
 * makeAbsolute also reads the working directory, and assignCanonical resolves against real entries
 * and raises on missing ones.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExpectRaised.h"
#include "ryvpal/Errors.h"
#include "ryvpal/fs/Ops.h"
#include "ryvpal/fs/Path.h"

namespace ryv::fs {
namespace {

TEST(Path, TextOperations) {
  // In these cases trailing slashes give an empty leaf, a parent of a bare name is ".", while that
  // of "/name" is "". A leading dot starts an extension, as in ".bashrc".
  struct Case {
    const char* path;
    const char* stripped;
    const char* leaf;
    const char* parent;
    const char* extension;
    const char* firstExtension;
    const char* stem;
  } cases[] = {
      {"/", "/", "", "/", "", "", ""},
      {"name", "name", "name", ".", "", "", "name"},
      {"/name", "/name", "name", "", "", "", "name"},
      {"a/b", "a/b", "b", "a", "", "", "b"},
      {"a/b//", "a/b", "", "a/b/", "", "", ""},
      {"dir/pkg.tar.gz", "dir/pkg.tar.gz", "pkg.tar.gz", "dir", "gz", "tar.gz", "pkg"},
      {"/etc/.bashrc", "/etc/.bashrc", ".bashrc", "/etc", "bashrc", "bashrc", "bashrc"},
      {"", "", "", ".", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Path path(c.path);
    // strip runs on a separate temporary so the checks below see the path as given.
    EXPECT_EQ(c.stripped, Path(c.path).strip().str());
    EXPECT_EQ(c.leaf, path.leaf());
    EXPECT_EQ(c.parent, path.parent().str());
    EXPECT_EQ(c.extension, path.extension());
    EXPECT_EQ(c.firstExtension, path.extension(true));
    EXPECT_EQ(c.stem, path.stem());
  }
}

TEST(Path, SplitJoinAndRoot) {
  // Repeated and trailing slashes produce no empty components.
  EXPECT_EQ((std::vector<std::string>{"usr", "lib"}), Path("//usr///lib/").split());
  EXPECT_TRUE(Path("").split().empty());
  EXPECT_EQ("/usr/lib", Path::join({"usr", "lib"}, true).str());
  EXPECT_EQ("usr/lib", Path::join({"usr", "lib"}, false).str());
  // Joining nothing as absolute gives the root alone.
  EXPECT_EQ("/", Path::join({}, true).str());
  EXPECT_EQ("/", Path("/x").root());
  EXPECT_EQ("", Path("x").root());
  EXPECT_FALSE(Path("").isAbsolute());
  EXPECT_EQ("/a/b", (Path("/a") / "b").str());
}

TEST(Path, Up) {
  struct Case {
    const char* path;
    std::size_t count;
    const char* expected;
  } cases[] = {
      {"/a/b/c", 1, "/a/b"}, {"/a/b/c", 2, "/a"}, {"/a/b/c", 3, ""},
      {"/a/b/c", 9, ""},     {"a/b", 1, "a"},     {"a", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " up " + std::to_string(c.count));
    // Going up past the first component gives "", whether by 3 or by 9 levels.
    EXPECT_EQ(c.expected, Path(c.path).up(c.count).str());
  }
}

TEST(Path, CommonPrefix) {
  struct Case {
    const char* a;
    const char* b;
    const char* expected;
  } cases[] = {
      {"/usr/lib/x", "/usr/lib/y", "/usr/lib"},
      {"/usr/lib", "/usr/libexec", "/usr"},
      {"/a", "/b", "/"},
      {"a/b/c", "a/b", "a/b"},
      {"a", "b", ""},
      {"/a/b", "a/b", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " ~ " + c.b);
    // The prefix is by whole components: "/usr/lib" and "/usr/libexec" share only "/usr". An
    // absolute and a relative path share nothing.
    EXPECT_EQ(c.expected, Path::commonPrefix(c.a, c.b).str());
  }
}

TEST(Path, MakeAbsolute) {
  const std::string here = cwd().strip().str();
  EXPECT_EQ("/usr/lib", Path("//usr//lib/").makeAbsolute().str());
  EXPECT_EQ(here + "/a/b", Path("a//b/").makeAbsolute().str());
  // Slashes are normalised, but "." and ".." are kept, not resolved. An empty path stays empty.
  EXPECT_EQ(here + "/./x/../y", Path("./x/../y").makeAbsolute().str());
  EXPECT_EQ("", Path("").makeAbsolute().str());
}

TEST(Path, AssignCanonical) {
  Path canonical;
  // Canonical form resolves "." and "..", so the entry must exist; a missing one gives ENOENT.
  EXPECT_EQ("/usr/bin", canonical.assignCanonical("/usr/./lib/../bin/").str());
  ryv::test::expectSystemError<FsError>([&] { canonical.assignCanonical("/no/such/dir/x"); },
                                        ENOENT, "assignCanonical");
}

}  // namespace
}  // namespace ryv::fs
