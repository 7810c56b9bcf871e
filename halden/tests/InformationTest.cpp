#include <string>

#include <gtest/gtest.h>

#include "InstallerRun.h"
#include "distro/Distro.h"

namespace {

using ryv::test::runInstaller;

TEST(Information, InfoTellsAboutPackageAndMachineAndEnds) {
  const ryv::Distro& machine = ryv::Distro::instance();
  for (const bool sudo : {false, true}) {
    SCOPED_TRACE(sudo ? "--sudo" : "default tool");
    const auto run = runInstaller(sudo ? std::vector<std::string>{"--info", "--sudo"}
                                       : std::vector<std::string>{"--info"});
    EXPECT_EQ(0, run.code);
    EXPECT_EQ("", run.err);
    const std::string tool = sudo ? "sudo" : ryv::displayName(machine.m_tool);
    for (const std::string& expected :
         {std::string("This is an installation package for:\n\nProduct code name: zdm\n"),
          std::string("Product version: 2.10\n"),
          std::string("Build revision: rev25694\nSize of contained data: "),
          "\nEnvironment Information:\n\nDetected Linux Distribution: " +
              ryv::displayName(machine.m_id) +
              "\nDetected Linux Version: " + machine.m_description +
              "\nDetected Init System: " + ryv::displayName(machine.m_init) +
              "\nTool for gaining root privilege: " + tool + "\n"}) {
      EXPECT_NE(std::string::npos, run.out.find(expected)) << expected << "\nin\n" << run.out;
    }
    EXPECT_EQ(std::string::npos, run.out.find("Verfying")) << "--info ends before verifying";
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
  ASSERT_GE(run.out.size(), fully.size());
  EXPECT_EQ(fully, run.out.substr(run.out.size() - fully.size()));

  const auto german = runInstaller({"--supported"}, "de_DE.UTF-8");
  EXPECT_NE(std::string::npos, german.out.find("- Debian Versionen 5, 6, 7 und 8"));
}

}  // namespace
