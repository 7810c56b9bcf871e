// The question outside the supported versions, asked on a real terminal.
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InstallerRun.h"
#include "TestSupport.h"
#include "TmpEntries.h"
#include "Tmux.h"
#include "ryvpal/fs/Ops.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using ryv::test::TempDir;

TEST(TerminalQuestion, DeclinedOrInterruptedQuestionRunsNothingAndLeavesNothing) {
  // Only a machine outside the supported versions gets the question, so elsewhere the test has
  // nothing to answer.
  if (!ryv::test::asksToContinueHere()) GTEST_SKIP() << "a supported distribution asks no question";
  const struct {
    const char* name;
    const char* lang;
    const char* choices;
    std::vector<std::string> keys;
    const char* end;
  } cases[] = {
      {"declined", "C", "(yes/y/no/n):", {"n", "Enter"}, "[exit 0]"},
      {"declined in German", "de_DE.UTF-8", "(ja/j/nein/n):", {"n", "Enter"}, "[exit 0]"},
      {"interrupted", "C", "(yes/y/no/n):", {"C-c"}, "[exit 3]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string log = dir / "log";
    const std::string unpacked = dir / "unpacked";
    // The catalogue directories present before the run, so that only the ones this run adds are
    // counted.
    const std::set<std::string> before = ryv::test::tmpEntries("ryvi18n.");
    {
      // A copy without RYV_I18N_DIR: its texts come from its own language set-up.
      ryv::test::TmuxSession session(
          {"env", "-i", "TERM=screen", std::string("LANG=") + c.lang,
           "PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
           ryv::test::copyOf(RYV_TEST_INSTALLER_ROUTINE, dir, "installer"), "--tempdir", unpacked});
      ASSERT_TRUE(session.started());
      // The routine writes LOG when it runs, so that file is the sign that it did.
      const ryv::test::RoutineSettings routine({"LOG=" + log}, session.serverPid());
      ASSERT_TRUE(session.waitFor(c.choices)) << session.screen();
      session.sendKeys(c.keys);
      // The pane's shell prints the exit code: 0 after a declined question, 3 after Ctrl-C.
      EXPECT_TRUE(session.waitFor(c.end, 10000)) << session.screen();
      EXPECT_THAT(session.screen(), Not(HasSubstr("Unpacking")));
    }
    // The session's block has ended, so its tmux server is killed before anything is checked.
    EXPECT_FALSE(ryv::fs::exists(log)) << "the routine ran";
    EXPECT_FALSE(ryv::fs::exists(unpacked));
    // Neither declining nor interrupting may leave a catalogue directory behind in /tmp.
    EXPECT_EQ("", ryv::test::newEntries(before, ryv::test::tmpEntries("ryvi18n.")));
  }
}

}  // namespace
