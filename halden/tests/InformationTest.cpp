/*
 * Runs the demo installer with --info and --supported and checks the text it prints: the package
 * facts and the forced privilege tool, the environment lines against what readThisMachine reads
 * from this machine's own files, and the list of supported distributions in English and German.
 * Each test starts its own installer run through runInstaller, so the tests share no state and
 * need no order.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InstallerRun.h"
#include "ThisMachine.h"

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using ryv::test::runInstaller;

TEST(Information, InfoTellsAboutThePackageAndTheForcedToolAndEnds) {
  // "--sudo" forces the tool, so the last line checked names sudo on any machine.
  const auto run = runInstaller({"--info", "--sudo"});
  EXPECT_EQ(0, run.code);
  EXPECT_EQ("", run.err);
  // Parts rather than the whole output, since the data size and the detected distribution depend
  // on the build and the machine.
  for (const std::string expected :
       {"This is an installation package for:\n\nProduct code name: zdm\n",
        "Product version: 2.10\n", "Build revision: rev25694\nSize of contained data: ",
        "\nEnvironment Information:\n\nDetected Linux Distribution: ",
        "\nTool for gaining root privilege: sudo\n"}) {
    EXPECT_THAT(run.out, HasSubstr(expected)) << expected << "\nin\n" << run.out;
  }
  // "Verfying" is spelled as the installer prints it; its absence shows that --info stops before
  // the verification step.
  EXPECT_THAT(run.out, Not(HasSubstr("Verfying"))) << "--info ends before verifying";
}

// The environment lines compared with what this machine's own files say.
TEST(Information, InfoDescribesThisMachine) {
  const ryv::test::ThisMachine machine = ryv::test::readThisMachine();
  if (!machine.debian) GTEST_SKIP() << "not a Debian system";
  const auto run = runInstaller({"--info"});
  EXPECT_EQ(0, run.code);
  EXPECT_EQ("", run.err);
  const std::string release =
      "\nEnvironment Information:\n\nDetected Linux Distribution: Debian\n"
      "Detected Linux Version: " +
      machine.description() + "\nDetected Init System: ";
  // For example, Debian 8 gives "sudo", while Debian 7 gives "unknown escalation tool".
  const std::string tool = std::string("Tool for gaining root privilege: ") +
                           (machine.major > 7 ? "sudo" : "unknown escalation tool") + "\n";
  // With systemd, the tool line ends the output, so the whole tail is compared. Otherwise the init
  // line varies, so the test checks only the release lines, that systemd is not named, and the
  // tool line.
  if (machine.systemdInit) {
    const std::string ending = release + "systemd\n" + tool;
    EXPECT_THAT(run.out, EndsWith(ending));
  } else {
    EXPECT_THAT(run.out, HasSubstr(release)) << run.out;
    EXPECT_THAT(run.out, Not(HasSubstr(release + "systemd\n"))) << run.out;
    EXPECT_THAT(run.out, HasSubstr("\n" + tool)) << run.out;
  }
}

TEST(Information, SupportedListsTheDistributions) {
  const auto run = runInstaller({"--supported"});
  EXPECT_EQ(0, run.code);
  const std::string fully =
      "The following Linux distributions are fully supported:\n\n"
      "- Debian versions 5, 6, 7 and 8 (Lenny, Squeeze, Wheezy and Jessie)\n"
      "- CentOS versions 6.x and 7.x\n- Ubuntu versions 10, 11, 12, 13 and 14\n"
      "- SUSE Linux Enterprise Server version 11 and 12\n- openSUSE version 12 and 13\n\n"
      "The following Linux distributions usually work but are not officially supported:\n\n"
      "- Red Hat versions 6.x and 7.x\n- Recent versions of Gentoo as of Sep 18 2015\n"
      "- Recent versions of Arch Linux as of Sep 18 2015\n";
  EXPECT_THAT(run.out, EndsWith(fully));

  // The second argument is the locale; one German line is enough to show the list is translated.
  const auto german = runInstaller({"--supported"}, "de_DE.UTF-8");
  EXPECT_THAT(german.out, HasSubstr("- Debian Versionen 5, 6, 7 und 8"));
}

}  // namespace
