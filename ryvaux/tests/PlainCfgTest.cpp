#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "ExpectRaised.h"
#include "TestSupport.h"
#include "config/PlainCfg.h"
#include "ryvpal/Errors.h"

using ::testing::HasSubstr;

namespace ryv::aux {
namespace {

using test::TempDir;

TEST(PlainCfg, WritesTheFixedLayout) {
  TempDir dir;
  struct Case {
    const char* name;
    PlainCfg cfg;
    std::string expected;
  } cases[3];
  cases[0].name = "no header, sorted keys";
  cases[0].cfg.set("product", "zdm");
  cases[0].cfg.set("arch", "x86_64");
  cases[0].expected = "\narch x86_64\nproduct zdm\n";

  cases[1].name = "header and comments follow their key";
  cases[1].cfg.setHeader({"# written by the installer", "# do not edit"});
  cases[1].cfg.set("zeta", "last one");
  cases[1].cfg.set("alpha", "first");
  cases[1].cfg.setComments("zeta", {"# comes last"});
  cases[1].expected =
      "# written by the installer\n# do not edit\n\nalpha first\n# comes last\nzeta last one\n";

  cases[2].name = "a later value replaces, byte order";
  cases[2].cfg.set("b", "1");
  cases[2].cfg.set("B", "2");
  cases[2].cfg.set("b", "3");
  cases[2].expected = "\nB 2\nb 3\n";

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.cfg.write(dir / "ryv.info");
    EXPECT_EQ(c.expected, test::readFile(dir / "ryv.info"));
  }
}

TEST(PlainCfg, Values) {
  PlainCfg cfg;
  cfg.set("key", "a value with blanks");
  EXPECT_EQ("a value with blanks", cfg.get("key"));
  EXPECT_EQ(&PlainCfg::m_invalid, &cfg.get("missing"));
  for (const char* key : {"", "two words", "#comment", "tab\there"}) {
    SCOPED_TRACE(key);
    EXPECT_THROW(cfg.set(key, "v"), UsageError);
  }
  EXPECT_THROW(cfg.set("key", "line\nroot /"), UsageError) << "a value may not add a setting";
  EXPECT_EQ("a value with blanks", cfg.get("key"));
}

// Write failures name the path and keep the failing file operation as their
// cause, so a report shows both places.
TEST(PlainCfg, WriteFailuresNameThePathAndKeepTheCause) {
  TempDir dir;
  PlainCfg cfg;
  cfg.set("product", "zdm");
  ryv::test::expectSystemError<FsError>(
      [&] { cfg.write(dir / "missing/ryv.info"); }, ENOENT, "write",
      [&](const FsError& e) {
        EXPECT_THAT(e.what(), HasSubstr("At location: \"" + dir / "missing/ryv.info" + "\""));
        ASSERT_NE(nullptr, e.cause());
        EXPECT_STREQ("open", e.cause()->function());
      });
  // A full disk is an error, not a shorter file.
  ryv::test::expectSystemError<FsError>(
      [&] { cfg.write("/dev/full"); }, ENOSPC, "write",
      [](const FsError& e) {
        const auto* cause = dynamic_cast<const OsError*>(e.cause());
        ASSERT_NE(nullptr, cause) << "the failed write is not kept as the cause";
        EXPECT_EQ(ENOSPC, cause->errorCode());
      });
}

// A link planted at the path is never written through, and a file that
// must be new is not replaced: what lies elsewhere stays as it was.
TEST(PlainCfg, NeverWritesThroughALinkNorOverAFileThatMustBeNew) {
  TempDir dir;
  test::writeFile(dir / "victim", "kept");
  test::makeLink(dir / "linked.info", dir / "victim");
  test::writeFile(dir / "existing.info", "kept");
  PlainCfg cfg;
  cfg.set("product", "zdm");
  const struct {
    const char* name;
    const char* file;
    PlainCfg::Existing existing;
    int error;
    const char* untouched;
  } cases[] = {
      {"a link, replacing", "linked.info", PlainCfg::Existing::Replace, ELOOP, "victim"},
      {"a link, new only", "linked.info", PlainCfg::Existing::Refuse, EEXIST, "victim"},
      {"a file, new only", "existing.info", PlainCfg::Existing::Refuse, EEXIST, "existing.info"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ryv::test::expectSystemError<FsError>([&] { cfg.write(dir / c.file, c.existing); }, c.error,
                                          "write");
    EXPECT_EQ("kept", test::readFile(dir / c.untouched));
  }
  cfg.write(dir / "new.info", PlainCfg::Existing::Refuse);
  EXPECT_EQ("\nproduct zdm\n", test::readFile(dir / "new.info"));
}

}  // namespace
}  // namespace ryv::aux
