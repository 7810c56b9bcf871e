#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/unpack/TempDirSafety.h"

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

}  // namespace
}  // namespace ryv
