#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ryvpal/fs/Trust.h"
#include "ryvpal/Errors.h"
#include "ryvpal/fs/Info.h"

namespace ryv::fs {
namespace {

// The first place through which another account could change what lies at
// the target: sticky shared parents such as /tmp are fine where the rule
// allows them and the entry directly below exists and is trusted alone; a
// sticky target only where the caller makes its own entry in it; links are
// followed only where they and what they lead to pass; an error other than
// "missing" refuses.
TEST(Trust, UntrustedPlace) {
  // The cases tell root's places from another account's.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  test::TempDir dir;
  Path base;
  base.assignCanonical(dir.path());
  test::makeDir(dir / "own", 0700);
  test::makeDir(dir / "shared", 01777);
  test::makeDir(dir / "shared/sub", 0755);
  test::makeDir(dir / "shared/theirs", 0700);
  ASSERT_EQ(0, ::chown((dir / "shared/theirs").c_str(), 1, 1));
  test::makeDir(dir / "shared/sticky", 01777);
  ASSERT_EQ(0, ::chmod((dir / "shared/sticky").c_str(), 01777));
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
  TrustRule sharedTarget = own;
  sharedTarget.sharedTarget = true;
  const struct {
    const char* name;
    Path target;
    TrustRule rule;
    Path untrusted;
    std::string reason;
    bool missing = false;
  } cases[] = {
      {"own", base / "own", own, "", ""},
      {"missing below own", base / "own/missing/deeper", own, "", ""},
      {"root's entry below a sticky shared parent", base / "shared/sub/below", own, "", ""},
      {"a missing entry below a sticky shared parent", base / "shared/below/deeper", own,
       base / "shared/below", "", true},
      {"another account's entry below a sticky shared parent", base / "shared/theirs/x", own,
       base / "shared/theirs", ""},
      {"a sticky directory below a sticky one", base / "shared/sticky/x", own,
       base / "shared/sticky", ""},
      {"a sticky target where the caller makes its own entry", base / "shared", sharedTarget, "",
       ""},
      {"any place, held all the same", base / "others/below", TrustRule::anyPlace(), "", ""},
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
    EXPECT_EQ(c.missing, found.missing);
    EXPECT_EQ(!c.untrusted.empty(), static_cast<bool>(found));
  }
}

// Making the missing part: each directory is made by mkdir and walked as
// found; the target comes back held, root's alone and marked as made. A name
// another account took first, directly below a sticky directory, is
// refused, and nothing is made inside it.
TEST(Trust, MakesWhatIsMissingAndHoldsIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  test::TempDir dir;
  Path base;
  base.assignCanonical(dir.path());
  test::makeDir(dir / "shared", 01777);
  ASSERT_EQ(0, ::chmod((dir / "shared").c_str(), 01777));
  test::makeDir(dir / "shared/taken", 0777);
  ASSERT_EQ(0, ::chown((dir / "shared/taken").c_str(), 1, 1));

  TrustedPlace made = holdTrusted(base / "shared/new/deeper", TrustRule::of(0),
                                  MissingEntries::Make, 0700);
  ASSERT_FALSE(made.refused) << made.refused.path;
  ASSERT_TRUE(made.dir.isOpen());
  EXPECT_TRUE(made.made);
  const Info info = made.dir.info();
  EXPECT_TRUE(info.isDirectory());
  EXPECT_EQ(0u, info.owner());
  EXPECT_EQ(0700, info.mode());
  EXPECT_EQ(Info(dir / "shared/new/deeper").inode(), info.inode());

  // Walked again, it is found, not made.
  const TrustedPlace found = holdTrusted(base / "shared/new/deeper", TrustRule::of(0),
                                         MissingEntries::Make, 0700);
  ASSERT_TRUE(found.dir.isOpen());
  EXPECT_FALSE(found.made);

  const TrustedPlace taken = holdTrusted(base / "shared/taken/mine", TrustRule::of(0),
                                         MissingEntries::Make, 0700);
  EXPECT_EQ(base / "shared/taken", taken.refused.path);
  EXPECT_FALSE(taken.exists());
  EXPECT_NE(0, ::access((dir / "shared/taken/mine").c_str(), F_OK));
}

// What is held stays the place that was checked: work through it reaches
// that directory after its name was moved and another directory put in its
// place; a file target is held without being opened, so a FIFO never
// blocks, and only a regular file is opened again for reading.
TEST(Trust, HeldPlacesOutliveTheirNames) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  test::TempDir dir;
  Path base;
  base.assignCanonical(dir.path());
  test::makeDir(dir / "held", 0700);
  TrustedPlace place = holdTrusted(base / "held", TrustRule::of(0));
  ASSERT_TRUE(place.dir.isOpen());
  ASSERT_EQ(0, ::rename((dir / "held").c_str(), (dir / "moved").c_str()));
  test::makeDir(dir / "held", 0700);
  const HeldDir inside = place.dir.makeTemp("sub.");
  File written = inside.createFile("file", 0600);
  EXPECT_TRUE(written.isOpen());
  EXPECT_EQ(std::vector<std::string>{inside.path().leaf()}, place.dir.entries());
  EXPECT_EQ(std::vector<std::string>{}, holdTrusted(base / "held", TrustRule::of(0)).dir.entries());
  // Moving into a directory that has the name already fails before anything moves.
  test::makeDir(dir / ("held/" + inside.path().leaf()), 0700);
  const HeldDir newPlace = holdTrusted(base / "held", TrustRule::of(0)).dir;
  EXPECT_THROW(place.dir.moveEntry(inside.path().leaf(), newPlace), FsError);
  EXPECT_EQ(0, ::access((dir / ("moved/" + inside.path().leaf() + "/file")).c_str(), F_OK));

  ASSERT_EQ(0, ::mkfifo((dir / "fifo").c_str(), 0600));
  test::writeFile(dir / "regular", "text");
  const TrustedPlace fifo = holdTrusted(base / "fifo", TrustRule::of(0));
  ASSERT_TRUE(fifo.file.isOpen());
  EXPECT_THROW(reopenRegular(fifo.file.fd()), FsError);
  const TrustedPlace regular = holdTrusted(base / "regular", TrustRule::of(0));
  ASSERT_TRUE(regular.file.isOpen());
  const File opened = reopenRegular(regular.file.fd());
  EXPECT_EQ("text", test::readAll(opened.fd()));
}

}  // namespace
}  // namespace ryv::fs
