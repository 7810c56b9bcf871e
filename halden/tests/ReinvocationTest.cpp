// An account's installation gains root rights through the real sudo: the
// installer runs itself again as root, which unpacks and installs.
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ChildComm.h"
#include "InstallerRun.h"
#include "SudoAccount.h"
#include "TestSupport.h"
#include "TmpEntries.h"
#include "ryvpal/fs/Ops.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using ryv::test::AccountWork;
using ryv::test::InstallerCall;
using ryv::test::readFile;
using ryv::test::SudoCopy;

TEST(Reinvocation, AccountInstallsThroughSudoAsRoot) {
  const SudoCopy installer("nopasswd");
  const AccountWork work;
  InstallerCall call = work.callOf(installer);
  call.buildCatalogues = false;
  call.arguments = {"--batch", "-d", "rel/zdm"};
  call.routine = {"LOG=" + work / "routine-log", "UID=" + work / "uid"};
  const auto before = ryv::test::tmpEntries("ryv_install.");
  // The product root lies where only root can change it.
  const std::string root = work.rootsDir() + "/rel/zdm";
  const auto run = work.run(call, work.rootsDir());
  EXPECT_EQ(0, run.code) << run.err;
  // The routine runs as root; in the C locale nothing was extracted for it.
  EXPECT_EQ("0\nnone\n", readFile(work / "uid"));
  // A relative --dir means the caller's directory, not the root process's.
  const std::string log = readFile(work / "routine-log");
  EXPECT_THAT(log, HasSubstr("--dir\n" + root + "\n")) << log;
  EXPECT_THAT(log, HasSubstr("\n/tmp/ryv_install.")) << "root unpacked into its own directory";
  EXPECT_EQ("", ryv::test::newEntries(before, ryv::test::tmpEntries("ryv_install.")));
  // No -E: the narrow rule (no SETENV) allows the call.
  EXPECT_EQ("-p\nPlease provide the required credentials\npassword for %p@%H: \n" +
                installer.path() + "\n--batch\n--dir\n" + root + "\n--\n--reinvoked\n",
            readFile(work / "sudo-args"));
  // The first process announces the tool; the root process unpacks and installs.
  EXPECT_THAT(run.out, HasSubstr("The 'sudo' utility will now be called"));
  EXPECT_THAT(run.out, HasSubstr("Unpacking installation data... succeeded"));
  EXPECT_THAT(run.out, HasSubstr("Cleaning up temporary files... succeeded"));
}

// sudo passes no environment on: the account's colour and backtrace choices
// follow the marker as arguments, and the root process honours them.
TEST(Reinvocation, ColourAndBacktraceChoicesReachTheRootProcess) {
  const struct {
    std::vector<std::string> env;
    const char* tail;
    bool rootColoured;
  } cases[] = {
      {{}, "--\n--reinvoked\n", false},
      {{"RYV_FORCE_COLOR=1"}, "--\n--reinvoked\n--force-color\n", true},
      {{"RYV_NO_COLOR=1", "RYV_BACKTRACE=1"}, "--\n--reinvoked\n--no-color\n--backtrace\n", false},
  };
  const SudoCopy installer("nopasswd");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    const AccountWork work;
    InstallerCall call = work.callOf(installer);
    call.arguments = {"--batch"};
    call.env = c.env;
    const auto run = work.run(call);
    EXPECT_EQ(0, run.code) << run.err;
    const std::string args = readFile(work / "sudo-args");
    EXPECT_THAT(args, ::testing::EndsWith("\n--batch\n" + std::string(c.tail))) << args;
    // The unpacking step is the root process's own.
    EXPECT_EQ(c.rootColoured,
              run.out.find("Unpacking installation data... \x1b[") != std::string::npos)
        << run.out;
  }
}

TEST(Reinvocation, ExitCodesOfTheRootProcessComeBack) {
  const struct {
    const char* routineExit;
    int code;
    const char* message;
  } cases[] = {
      {"0", 0, ""},
      {"3", 3, ""},
      {"5", 5, "Error running the installer (code=5)\n"},
      {"1", 2, "Error running the installer (code=2)\n"},
  };
  const SudoCopy installer("nopasswd");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.routineExit);
    const AccountWork work;
    InstallerCall call = work.callOf(installer);
    call.arguments = {"--batch"};
    call.routine = {std::string("EXIT=") + c.routineExit};
    const auto run = work.run(call);
    EXPECT_EQ(c.code, run.code) << run.err;
    if (*c.message) {
      EXPECT_THAT(run.err, HasSubstr(c.message));
    } else {
      EXPECT_THAT(run.err, Not(HasSubstr("Error running the installer")));
    }
  }
}

// sudo refuses (here: it would need a password and has no terminal to ask).
TEST(Reinvocation, RefusedSudoEndsWithTwoAndUnpacksNothing) {
  const SudoCopy installer("password");
  const AccountWork work;
  InstallerCall call = work.callOf(installer);
  call.arguments = {"--batch"};
  call.routine = {"LOG=" + work / "routine-log"};
  const auto before = ryv::test::tmpEntries("ryv_install.");
  const auto run = work.run(call);
  EXPECT_EQ(2, run.code) << run.err;
  EXPECT_THAT(run.err, HasSubstr("Failed gaining root privileges.\n"));
  EXPECT_FALSE(ryv::fs::exists(work / "routine-log"));
  EXPECT_EQ("", ryv::test::newEntries(before, ryv::test::tmpEntries("ryv_install.")));
}

// An account whose sudo rule allows only the installer starts it as the
// reinvoked process itself, in a directory with a routine of its own: root
// runs the routine it unpacked, never the planted one.
TEST(Reinvocation, RootNeverRunsARoutineItDidNotUnpack) {
  const SudoCopy installer("nopasswd");
  const AccountWork work;
  ryv::test::runAsTestAccount([&] {
    ryv::test::makeDir(work / "install");
    ryv::test::writeFile(work / "install/coreinstall", "#!/bin/sh\nid -u >\"$0.ran\"\n", 0755);
    return 0;
  });
  InstallerCall call = work.sudoCall(installer, {"--batch", "--", "--reinvoked"});
  call.routine = {"UID=" + work / "uid"};
  const auto run = work.run(call);
  EXPECT_EQ(0, run.code) << run.err;
  EXPECT_FALSE(ryv::fs::exists(work / "install/coreinstall.ran"));
  EXPECT_EQ("0\n", readFile(work / "uid").substr(0, 2)) << "the installer's own routine ran";
}

TEST(Reinvocation, ConflictingToolSwitchesAreRefused) {
  const SudoCopy installer("nopasswd");
  const AccountWork work;
  InstallerCall call = work.callOf(installer);
  call.arguments = {"--batch", "--su", "--sudo"};
  call.routine = {"LOG=" + work / "routine-log"};
  const auto run = work.run(call);
  EXPECT_EQ(2, run.code) << run.err;
  EXPECT_THAT(run.err, HasSubstr("Cannot use su and sudo override at the same time\n"));
  EXPECT_FALSE(ryv::fs::exists(work / "routine-log"));
}

}  // namespace
