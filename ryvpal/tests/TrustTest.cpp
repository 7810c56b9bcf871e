#include <limits.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ryvpal/fs/Trust.h"

namespace ryv::fs {
namespace {

// The first place through which another account could change what lies at
// the target: sticky shared parents such as /tmp are fine where the rule
// allows them, a sticky target never; links are followed only where they
// and what they lead to pass; an error other than "missing" refuses.
TEST(Trust, UntrustedPlace) {
  // The cases tell root's places from another account's.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  test::TempDir dir;
  Path base;
  base.assignCanonical(dir.path());
  test::makeDir(dir / "own", 0700);
  test::makeDir(dir / "shared", 01777);
  test::makeDir(dir / "shared/sub", 0755);
  test::makeDir(dir / "group", 0770);
  test::makeDir(dir / "others", 0700);
  ASSERT_EQ(0, ::chown((dir / "others").c_str(), 1, 1));
  test::writeFile(dir / "file", "");
  test::makeLink(dir / "foreignlink", dir / "own");
  ASSERT_EQ(0, ::lchown((dir / "foreignlink").c_str(), 1, 1));
  test::makeLink(dir / "tothers", dir / "others");
  test::makeLink(dir / "toown", "own");
  test::makeLink(dir / "toroot", "/");
  test::makeLink(dir / "loop", "loop");
  test::makeLink(dir / "shared/tothers", dir / "others");
  const std::string overlong(300, 'x');
  // Below a missing directory: the first part longer than a path may be.
  Path deep = base / "missing";
  Path tooDeep;
  for (int i = 0; i < 20; ++i) {
    deep = deep / std::string(250, 'y');
    if (tooDeep.empty() && deep.str().size() >= PATH_MAX) tooDeep = deep;
  }
  // Root owns everything else here; another account owns "others".
  const uid_t self = 0;
  const uid_t other = 1;
  const TrustRule own = TrustRule::of(self);
  const TrustRule noSticky{self, self, false};
  const struct {
    const char* name;
    Path target;
    TrustRule rule;
    Path untrusted;
    std::string reason;
  } cases[] = {
      {"own", base / "own", own, "", ""},
      {"missing below own", base / "own/missing/deeper", own, "", ""},
      {"below a sticky shared parent", base / "shared/below", own, "", ""},
      // The test's directory lies below /tmp, the first sticky parent.
      {"below a sticky parent the rule refuses", base / "shared/below", noSticky, base.parent(),
       ""},
      {"a sticky shared target", base / "shared", own, base / "shared", ""},
      {"a sticky target reached by ..", base / "shared/sub/..", own, base / "shared", ""},
      {"below a group-writable parent", base / "group/below", own, base / "group", ""},
      {"another account's target", base / "own", TrustRule::of(other), base / "own", ""},
      {"root's parents are trusted by others", base / "own/below", TrustRule::of(other), "", ""},
      {"root's target where root is trusted", base / "own", TrustRule::ofAccountOrRoot(other), "",
       ""},
      {"a target of the one other owner", base / "others", TrustRule{self, other, true}, "", ""},
      {"below the one other owner's target", base / "others/below", TrustRule{self, other, true},
       base / "others", ""},
      {"through another account's link", base / "foreignlink/below", own, base / "foreignlink", ""},
      {"root's link to a trusted directory", base / "toown/below", own, "", ""},
      {"root's link to another account's directory", base / "tothers", own, base / "others", ""},
      {"a link in a sticky parent to a foreign place", base / "shared/tothers/x", own,
       base / "others", ""},
      {"root's link to the root", base / "toroot", own, "", ""},
      {"a link that leads to itself", base / "loop/below", own, base / "loop",
       "Too many levels of symbolic links"},
      {"a file on the way", base / "file/below", own, base / "file", "Not a directory"},
      {"an overlong name", base / overlong / "below", own, base / overlong, "File name too long"},
      {"an overlong name below a missing one", base / "missing" / overlong, own,
       base / "missing" / overlong, "File name too long"},
      {"an overlong path below a missing directory", deep, own, tooDeep, "File name too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const UntrustedPlace found = untrustedPlace(c.target, c.rule);
    EXPECT_EQ(c.untrusted, found.path);
    EXPECT_EQ(c.reason, found.reason);
    EXPECT_EQ(!c.untrusted.empty(), static_cast<bool>(found));
  }
}

}  // namespace
}  // namespace ryv::fs
