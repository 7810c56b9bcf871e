// Quit requests while the installer works: its signal handler thread stops
// the running children and the main thread ends the run by its normal path.
// These run in the ThreadSanitizer tree too, with its installers.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ChildComm.h"
#include "InstallerRun.h"
#include "PrivateMounts.h"
#include "SudoAccount.h"
#include "TestSupport.h"
#include "TmpEntries.h"
#include "ryvpal/fs/Ops.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using ryv::test::AccountWork;
using ryv::test::readFile;
using ryv::test::SudoCopy;
using ryv::test::TempDir;

// A quit request reaches the process that runs the routine: sent to it, or
// to the first process of a run that set up its language, which passes it
// on. A lost terminal (SIGHUP) is one too, unless the run was started with
// SIGHUP ignored (nohup), which then outlives it.
TEST(Quit, RequestStopsTheRoutineAndEndsWithCodeThree) {
  const struct {
    const char* name;
    bool buildCatalogues;
    bool toFirstProcess;
    int signal;
    const char* hangup;  // env's option for SIGHUP at the start
    const char* delay;
    int code;
    const char* routineEnd;
    // The first process sets up its language and starts a second one only
    // for a language the payload carries: that case runs in German.
    const char* lang;
    const char* cleanedUp;
  } cases[] = {
      {"to the process running the routine", true, false, SIGTERM, "--default-signal=HUP", "60", 3,
       "=== The installation program crashed unexpectedly (Terminated) ===", "C",
       "Cleaning up temporary files... succeeded\n"},
      {"to the first process, passed on", false, true, SIGTERM, "--default-signal=HUP", "60", 3,
       "=== Das Installationsprogramm ist unerwartet abgestürzt (", "de_DE.UTF-8",
       "Temporäre Dateien werden entfernt... erfolgreich\n"},
      {"terminal lost", true, false, SIGHUP, "--default-signal=HUP", "60", 3,
       "=== The installation program crashed unexpectedly (Terminated) ===", "C",
       "Cleaning up temporary files... succeeded\n"},
      {"terminal lost, started with nohup", true, false, SIGHUP, "--ignore-signal=HUP", "2", 0,
       "=== Exited installation routine ===", "C", "Cleaning up temporary files... succeeded\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string caller = dir / "caller";
    const std::string temp = dir / "unpacked";
    ryv::aux::ChildComm installer;
    installer.args = {"/usr/bin/env", c.hangup,    RYV_TEST_INSTALLER_ROUTINE,
                      "--batch",      "--tempdir", temp};
    installer.env = {std::string("LANG=") + c.lang, "PATH=/usr/bin:/bin"};
    const ryv::test::RoutineSettings routine({"CALLER=" + caller, std::string("DELAY=") + c.delay});
    if (c.buildCatalogues) installer.env.push_back("RYV_I18N_DIR=" RYV_BUILD_I18N_DIR);
    ryv::test::startInBackground(installer, dir.path());
    const std::string recorded = ryv::test::waitForRoutine(caller);
    ASSERT_FALSE(recorded.empty()) << "the routine did not start";
    const pid_t runner = std::stoi(recorded);
    EXPECT_EQ(c.toFirstProcess, runner != installer.pid);
    ::kill(c.toFirstProcess ? installer.pid.load() : runner, c.signal);
    installer.wait();
    EXPECT_EQ(c.code, installer.result().code());
    const std::string output = readFile(dir / "out");
    EXPECT_THAT(output, HasSubstr(c.routineEnd)) << output;
    // The run goes on by its normal path: the temporary data is removed.
    EXPECT_THAT(output, HasSubstr(c.cleanedUp)) << output;
    EXPECT_FALSE(ryv::fs::exists(temp));
  }
}

// A supervisor stops the account's installer by signalling its process
// group while the routine runs as root: the request reaches the root
// process, which stops the routine and cleans up; the run ends with 3.
TEST(Quit, TerminatedGroupStopsTheRootRoutineAndLeavesNothing) {
  const SudoCopy installer("nopasswd");
  const AccountWork work;
  const std::string caller = work / "caller";
  const std::string group = work / "group";
  const auto catalogues = ryv::test::tmpEntries("ryvi18n.");
  const auto unpacked = ryv::test::tmpEntries("ryv_install.");
  ryv::aux::ChildComm run;
  run.args = {"runuser", "-u", ryv::test::testAccount()->pw_name, "--", "sh", "-c",
              // The installer leads a process group of its own.
              "echo $$ >\"$0\"; exec setsid \"$@\"", group, installer.path(), "--batch"};
  run.env = {"LANG=C", "PATH=/usr/bin:/bin"};
  const ryv::test::RoutineSettings routine({"CALLER=" + caller, "DELAY=60"});
  run.cwd = work.path();
  ryv::test::startInBackground(run, work.path());
  ASSERT_FALSE(ryv::test::waitForRoutine(caller).empty()) << "the routine did not start";
  const pid_t leader = std::stoi(readFile(group));
  ASSERT_EQ(0, ::kill(-leader, SIGTERM));
  run.wait();
  const std::string output = readFile(work / "out");
  EXPECT_EQ(3, run.result().code()) << readFile(work / "err");
  EXPECT_THAT(output, HasSubstr("Cleaning up temporary files... succeeded")) << output;
  EXPECT_EQ("", ryv::test::newEntries(catalogues, ryv::test::tmpEntries("ryvi18n.")));
  EXPECT_EQ("", ryv::test::newEntries(unpacked, ryv::test::tmpEntries("ryv_install.")));
}

// Ctrl-C while root's sha256sum reads the payload beside tar, through sudo:
// the terminal's interrupt reaches the whole process group, sha256sum
// included. The unpacking ends as interrupted, with exit code 3, not as a
// failed program, and nothing unpacked stays.
// Root's check of the payload ("sha256sum -b") is slowed by a stand-in bound
// over the real one in a mount namespace of the run's own.
TEST(Quit, InterruptDuringRootsChecksumEndsAsStopped) {
  if (!ryv::test::privateMountsUsable()) GTEST_SKIP() << "no private mount namespace here";
  const SudoCopy installer("nopasswd");
  const AccountWork work;
  TempDir dir;
  // The account's own check runs the stand-in too.
  ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
  const std::string real = dir / "real-sha256sum";
  ryv::test::writeFile(real, readFile(ryv::fs::findProgram("sha256sum")), 0755);
  const std::string started = dir / "root-checks";
  // Off the installer's pipe while it waits, so that its end is seen at once.
  ryv::test::writeFile(
      dir / "sha256sum",
      "#!/bin/sh\nif [ \"$1\" = -b ] && [ \"$(/usr/bin/id -u)\" = 0 ]; then\n  : >'" + started +
          "'\n  /bin/sleep 60 </dev/null >/dev/null 2>&1\nfi\nexec '" + real + "' \"$@\"\n",
      0755);
  const std::string group = work / "group";
  ryv::aux::ChildComm run;
  run.args = {ryv::fs::findProgram("unshare"),
              "-m",
              "--propagation",
              "private",
              "/bin/sh",
              "-c",
              "mount --bind \"$1\" /usr/bin/sha256sum && exec \"$5\" -u \"$2\" -- sh -c "
              "'echo $$ >\"$0\"; exec setsid \"$@\"' \"$3\" \"$4\" --batch",
              "sh",
              dir / "sha256sum",
              ryv::test::testAccount()->pw_name,
              group,
              installer.path(),
              ryv::fs::findProgram("runuser")};
  run.env = {"LANG=C", "PATH=/usr/bin:/bin"};
  run.cwd = work.path();
  ryv::test::startInBackground(run, work.path());
  bool checking = false;
  for (int i = 0; i < 3000 && !checking; ++i) {
    checking = ryv::fs::exists(started);
    if (!checking) ::usleep(10000);
  }
  ASSERT_TRUE(checking) << "root's check did not start: " << readFile(work / "err");
  const pid_t leader = std::stoi(readFile(group));
  ASSERT_EQ(0, ::kill(-leader, SIGINT));
  run.wait();
  const std::string output = readFile(work / "out") + readFile(work / "err");
  EXPECT_EQ(3, run.result().code()) << output;
  EXPECT_THAT(output, HasSubstr("failed\nThe unpacking was interrupted.\n")) << output;
  EXPECT_THAT(output, HasSubstr("Cleaning up temporary files... succeeded\n")) << output;
  EXPECT_THAT(output, Not(HasSubstr("Running 'sha256sum' failed"))) << output;
  EXPECT_THAT(output, Not(HasSubstr("=== Calling installation routine"))) << output;
}

}  // namespace
