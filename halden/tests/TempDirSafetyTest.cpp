#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/TempDirSafety.h"

namespace ryv {
namespace {

TEST(TempDirSafety, NestedComparesWholeComponents) {
  const struct {
    const char* a;
    const char* b;
    bool nested;
  } cases[] = {
      {"/opt/zdm", "/opt/zdm", true},     {"/opt/zdm", "/opt/zdm/tmp", true},
      {"/opt/zdm/tmp", "/opt/zdm", true}, {"/", "/opt", true},
      {"/opt/zdm", "/opt/zdm2", false},   {"/opt/zdm", "/opt/other", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " ~ " + c.b);
    EXPECT_EQ(c.nested, nested(c.a, c.b));
  }
}

// Two names of one place resolve alike: dots, doubled slashes and links in
// the existing part are resolved, the missing rest is kept.
TEST(TempDirSafety, ResolvedPathFollowsTheExistingPart) {
  test::TempDir dir;
  test::makeDir(dir / "real");
  test::makeLink(dir / "link", dir / "real");
  fs::Path real;
  real.assignCanonical(dir / "real");
  EXPECT_EQ(real / "new/leaf", resolvedPath(dir / "link//./new/x/../leaf"));
  EXPECT_EQ(real, resolvedPath(dir / "real/"));
  EXPECT_EQ(fs::Path("/missing/top"), resolvedPath("/missing/./top"));
}

// The first place on the way through which another account could swap the
// unpacked data; sticky shared parents such as /tmp are fine.
TEST(TempDirSafety, UnsafeDirectoryOnTheWay) {
  test::TempDir dir;
  const fs::Path base = resolvedPath(dir.path());
  test::makeDir(dir / "own", 0700);
  test::makeDir(dir / "shared", 0777);
  ASSERT_EQ(0, ::chmod((dir / "shared").c_str(), 01777));
  test::makeDir(dir / "group", 0770);
  ASSERT_EQ(0, ::chmod((dir / "group").c_str(), 0770));
  const uid_t self = ::geteuid();
  EXPECT_EQ("", unsafeDirectoryOnTheWay(base / "own", self));
  EXPECT_EQ("", unsafeDirectoryOnTheWay(base / "own/missing/deeper", self));
  EXPECT_EQ("", unsafeDirectoryOnTheWay(base / "shared/below", self)) << "a sticky parent";
  EXPECT_EQ(base / "shared", unsafeDirectoryOnTheWay(base / "shared", self)) << "a sticky target";
  EXPECT_EQ(base / "group", unsafeDirectoryOnTheWay(base / "group/below", self));
  // An account that owns nothing here: the root-owned parents are still fine.
  EXPECT_EQ(base / "own", unsafeDirectoryOnTheWay(base / "own", self + 1));
}

}  // namespace
}  // namespace ryv
