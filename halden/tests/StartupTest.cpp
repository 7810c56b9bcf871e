// What a run starts besides itself: catalogues and a second process only
// for a language the payload carries; tar is asked for its capabilities
// once, and only by a run that unpacks with it.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ChildComm.h"
#include "InstallerRun.h"
#include "PrivateMounts.h"
#include "TestSupport.h"
#include "ryvpal/fs/Ops.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using ryv::test::InstallerCall;
using ryv::test::TempDir;

// The calls of `program` during a run of `call`, one line each: a recording
// stand-in is bound over it in a mount namespace of the run's own.
std::string callsOf(const std::string& program, InstallerCall call) {
  TempDir dir;
  const std::string real = ryv::fs::findProgram(program);
  ryv::test::runTool({"cp", real, dir / "real"});
  ryv::test::writeFile(
      dir / "stand-in",
      "#!/bin/sh\necho \"$*\" >>'" + dir / "calls" + "'\nexec '" + dir / "real" + "' \"$@\"\n",
      0755);
  ryv::test::writeFile(dir / "calls", "");
  const auto run = ryv::test::runWithPrivateMounts(
      "mount --bind '" + dir / "stand-in" + "' '" + real + "'", call);
  EXPECT_EQ(0, run.code) << run.out << run.err;
  return ryv::test::readFile(dir / "calls");
}

std::string tarCalls(const InstallerCall& call) {
  return callsOf("tar", call);
}

TEST(Startup, OnlyAnUnpackingRunAsksTarForItsWarnings) {
  if (!ryv::test::privateMountsUsable()) GTEST_SKIP() << "no private mount namespace here";
  const std::string probe = "--warning=no-xxx\n";
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--version"}, {"--help"}, {"--info"}, {"--supported"}, {"--verify"}}) {
    SCOPED_TRACE(arguments.front());
    InstallerCall call;
    call.arguments = arguments;
    EXPECT_THAT(tarCalls(call), Not(HasSubstr(probe)));
  }
  TempDir dir;
  InstallerCall install;
  install.installer = RYV_TEST_INSTALLER_ROUTINE;
  install.arguments = {"--batch", "--tempdir", dir / "unpacked"};
  const std::string calls = tarCalls(install);
  EXPECT_EQ(calls.find(probe), calls.rfind(probe)) << "asked more than once:\n" << calls;
  EXPECT_THAT(calls, HasSubstr(probe));
  EXPECT_THAT(calls, HasSubstr("-x -f -"));
}

// Without a signature nothing compares the package header's digest: the
// one checksum of a --verify run is the payload's, also in a language whose
// catalogues come from the payload.
TEST(Startup, UnsignedInstallersHashOnlyTheirPayload) {
  if (!ryv::test::privateMountsUsable()) GTEST_SKIP() << "no private mount namespace here";
  for (const char* lang : {"C", "de_DE.UTF-8"}) {
    SCOPED_TRACE(lang);
    InstallerCall call;
    call.installer = RYV_TEST_INSTALLER_ROUTINE;
    call.arguments = {"--verify"};
    call.lang = lang;
    call.buildCatalogues = false;
    EXPECT_EQ("-b\n", callsOf("sha256sum", call));
  }
}

// --version starts no tar in any locale: the installer writes its
// catalogues itself. An installation in the C locale runs its routine from
// the first process; in German from a second one, which has the catalogues.
TEST(Startup, CataloguesAndASecondProcessOnlyForACarriedLanguage) {
  if (!ryv::test::privateMountsUsable()) GTEST_SKIP() << "no private mount namespace here";
  const struct {
    const char* lang;
    bool carried;
  } cases[] = {{"C", false}, {"en_US.UTF-8", false}, {"de_DE.UTF-8", true}, {"fr_FR.UTF-8", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    InstallerCall version;
    version.arguments = {"--version"};
    version.lang = c.lang;
    version.buildCatalogues = false;
    EXPECT_EQ("", tarCalls(version));

    TempDir dir;
    const std::string caller = dir / "caller";
    ryv::aux::ChildComm installer;
    installer.args = {RYV_TEST_INSTALLER_ROUTINE, "--batch", "--tempdir", dir / "unpacked"};
    installer.env = {std::string("LANG=") + c.lang, "PATH=/usr/bin:/bin"};
    const ryv::test::RoutineSettings routine({"CALLER=" + caller});
    ryv::test::startInBackground(installer, dir.path());
    const pid_t started = installer.pid;
    installer.wait();
    EXPECT_EQ(0, installer.result().code()) << ryv::test::readFile(dir / "err");
    const std::string recorded = ryv::test::readFile(caller);
    ASSERT_FALSE(recorded.empty()) << "the routine did not run";
    EXPECT_EQ(c.carried, std::stoi(recorded) != started) << recorded;
    EXPECT_EQ(c.carried, recorded.find("\ncatalogues\n") != std::string::npos) << recorded;
  }
}

// Whichever way the texts come (extracted by the first process, or named by
// RYV_I18N_DIR as the second process gets them), the output is the same to
// the byte, in every language the tests use.
TEST(Startup, OutputIsTheSameWithAndWithoutExtraction) {
  for (const char* lang : {"C", "de_DE.UTF-8", "fr_FR.UTF-8", "de_AT.UTF-8"}) {
    for (const char* command : {"--help", "--version", "--info"}) {
      SCOPED_TRACE(std::string(lang) + " " + command);
      InstallerCall given;
      given.lang = lang;
      given.arguments = {command};
      InstallerCall extracted = given;
      extracted.buildCatalogues = false;
      const auto withGiven = ryv::test::runInstaller(given);
      const auto withExtracted = ryv::test::runInstaller(extracted);
      EXPECT_EQ(0, withExtracted.code) << withExtracted.err;
      EXPECT_EQ(withGiven.out, withExtracted.out);
      EXPECT_EQ(withGiven.err, withExtracted.err);
    }
  }
}

}  // namespace
