// The share of the payload streamed so far, on a real terminal.
#include <pwd.h>
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "InstallerRun.h"
#include "TestSupport.h"
#include "Tmux.h"

namespace {

using ryv::test::TempDir;

// A stand-in reader that takes its time, passing 256 KiB every 50 ms on to
// the real program, so that the stream takes long enough to be watched.
constexpr const char* kThrottle =
    "perl -e 'binmode STDIN; binmode STDOUT; $| = 1; "
    "while (read(STDIN, $b, 262144)) { print $b; select(undef, undef, undef, 0.05) }'";

TEST(Progress, StreamedShareShowsOnATerminalAndGoesBeforeTheMark) {
  // The test account's run, with the slow stand-ins first on its PATH: root
  // would take its tools from its own search path.
  TempDir dir;
  ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
  ryv::test::makeDir(dir / "bin");
  ryv::test::makeDir(dir / "own");
  const passwd* account = ryv::test::testAccount();
  ASSERT_NE(nullptr, account);
  ASSERT_EQ(0, ::chown((dir / "own").c_str(), account->pw_uid, account->pw_gid));
  const std::string installer = ryv::test::copyOf(RYV_TEST_INSTALLER_BULK, dir, "installer");
  ryv::test::writeFile(dir / "bin/sha256sum",
                       std::string("#!/bin/sh\n") + kThrottle + " | /usr/bin/sha256sum \"$@\"\n",
                       0755);
  ryv::test::writeFile(dir / "bin/tar",
                       std::string("#!/bin/sh\n[ \"$1\" = -x ] || exec /usr/bin/tar \"$@\"\n") +
                           kThrottle + " | /usr/bin/tar \"$@\"\n",
                       0755);
  // Unpacking checks the digest beside tar: the share shows on the
  // unpacking's line, the check's verdict follows it.
  const struct {
    std::vector<std::string> arguments;
    const char* step;
    const char* then;
  } cases[] = {
      {{"--verify"}, "Verfying contained installation data... ", ""},
      {{"--batch", "-x", dir / "own/unpacked"},
       "Unpacking installation data... ",
       "Verfying contained installation data... succeeded\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    std::vector<std::string> command = {"runuser",
                                        "-u",
                                        account->pw_name,
                                        "--",
                                        "env",
                                        "-i",
                                        "TERM=screen",
                                        "LANG=C",
                                        "PATH=" + dir / "bin" + ":/usr/bin:/bin",
                                        "RYV_I18N_DIR=" RYV_BUILD_I18N_DIR,
                                        installer};
    command.insert(command.end(), c.arguments.begin(), c.arguments.end());
    ryv::test::TmuxSession session(command);
    ASSERT_TRUE(session.started());
    const std::regex share(std::string(c.step) + "([1-9][0-9]?)%");
    bool seen = false;
    for (int i = 0; i < 1000 && !seen; ++i) {
      const std::string screen = session.screen();
      seen = std::regex_search(screen, share);
      if (screen.find("[exit") != std::string::npos) break;
    }
    EXPECT_TRUE(seen) << "no share between 0 and 100 %\n" << session.screen();
    ASSERT_TRUE(session.waitFor("[exit 0]")) << session.screen();
    EXPECT_NE(std::string::npos,
              session.screen().find(std::string("\n") + c.step + "succeeded\n" + c.then))
        << session.screen();
  }
}

}  // namespace
