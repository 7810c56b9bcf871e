// What a run starts besides itself: tar is asked for its capabilities once,
// and only by a run that unpacks with it.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InstallerRun.h"
#include "PrivateMounts.h"
#include "TestSupport.h"
#include "ryvpal/fs/Ops.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using ryv::test::InstallerCall;
using ryv::test::TempDir;

// The calls of tar during a run of `call`, one line each: a recording
// stand-in is bound over tar in a mount namespace of the run's own.
std::string tarCalls(InstallerCall call) {
  TempDir dir;
  const std::string tar = ryv::fs::findProgram("tar");
  ryv::test::runTool({"cp", tar, dir / "real-tar"});
  ryv::test::writeFile(
      dir / "tar",
      "#!/bin/sh\necho \"$*\" >>'" + dir / "calls" + "'\nexec '" + dir / "real-tar" + "' \"$@\"\n",
      0755);
  ryv::test::writeFile(dir / "calls", "");
  const auto run =
      ryv::test::runWithPrivateMounts("mount --bind '" + dir / "tar" + "' '" + tar + "'", call);
  EXPECT_EQ(0, run.code) << run.out << run.err;
  return ryv::test::readFile(dir / "calls");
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

}  // namespace
