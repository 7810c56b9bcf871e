// The question outside the supported versions, asked on a real terminal.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InstallerRun.h"
#include "PrivateTmp.h"
#include "TestSupport.h"
#include "Tmux.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

TEST(TerminalQuestion, DeclinedOrInterruptedQuestionRunsNothingAndLeavesNothing) {
  if (!ryv::test::asksToContinueHere()) GTEST_SKIP() << "a supported distribution asks no question";
  const struct {
    const char* name;
    const char* lang;
    const char* choices;
    std::vector<std::string> keys;
    const char* end;
  } cases[] = {
      {"declined", "C", "(yes/y/no/n):", {"n", "Enter"}, "[left:\n]\n[exit 0]"},
      {"declined in German",
       "de_DE.UTF-8",
       "(ja/j/nein/n):",
       {"n", "Enter"},
       "[left:\n]\n[exit 0]"},
      {"interrupted", "C", "(yes/y/no/n):", {"C-c"}, "[left:\n]\n[exit 3]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The routine would leave its log and the unpacked data in the private /tmp.
    const std::string script = std::string(ryv::test::kPrivateTmpSetup) +
                               "/tmp/run/installer \"$@\"\n"
                               "code=$?\n"
                               "echo '[left:'\n" +
                               ryv::test::kPrivateTmpLeftovers +
                               "echo ']'\n"
                               "exit $code\n";
    ryv::test::TmuxSession session({"env", "-i", "TERM=screen", std::string("LANG=") + c.lang,
                                    "PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
                                    "RYV_TEST_ROUTINE_LOG=/tmp/routine-log", "unshare", "-m",
                                    "--propagation", "private", "sh", "-c", script, "sh",
                                    RYV_TEST_INSTALLER_ROUTINE, "--tempdir", "/tmp/unpacked"});
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.waitFor(c.choices)) << session.screen();
    session.sendKeys(c.keys);
    EXPECT_TRUE(session.waitFor(c.end, 10000)) << session.screen();
    EXPECT_THAT(session.screen(), Not(HasSubstr("Unpacking")));
  }
}

}  // namespace
