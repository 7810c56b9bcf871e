#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ryvpal/fs/Trust.h"

namespace ryv::fs {
namespace {

// The first directory through which another account could change what lies
// below; sticky shared parents such as /tmp are fine, a sticky target is not.
TEST(Trust, FirstUntrustedDirectory) {
  // The cases tell root's directories from another account's.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  test::TempDir dir;
  Path base;
  base.assignCanonical(dir.path());
  test::makeDir(dir / "own", 0700);
  test::makeDir(dir / "shared", 01777);
  test::makeDir(dir / "group", 0770);
  test::makeLink(dir / "link", dir / "own");
  ASSERT_EQ(0, ::lchown((dir / "link").c_str(), 1, 1));
  // Root owns everything else here; another account owns nothing.
  const uid_t self = 0;
  const uid_t other = 1;
  const struct {
    const char* name;
    Path target;
    uid_t account;
    TrustedOwner owner;
    Path untrusted;
  } cases[] = {
      {"own", base / "own", self, TrustedOwner::Account, ""},
      {"missing below own", base / "own/missing/deeper", self, TrustedOwner::Account, ""},
      {"below a sticky shared parent", base / "shared/below", self, TrustedOwner::Account, ""},
      {"a sticky shared target", base / "shared", self, TrustedOwner::Account, base / "shared"},
      {"below a group-writable parent", base / "group/below", self, TrustedOwner::Account,
       base / "group"},
      {"another account's target", base / "own", other, TrustedOwner::Account, base / "own"},
      {"root's parents are trusted by others", base / "own/below", other, TrustedOwner::Account,
       ""},
      {"root's target where root is trusted", base / "own", other, TrustedOwner::AccountOrRoot, ""},
      {"through another account's link", base / "link/below", self, TrustedOwner::Account,
       base / "link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.untrusted.str(), firstUntrustedDirectory(c.target, c.account, c.owner));
  }
}

}  // namespace
}  // namespace ryv::fs
