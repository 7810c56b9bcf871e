// Unpacking checked as it goes: sha256sum reads the archive while tar
// unpacks it, from the installer's file itself or, where the archive does not
// end the file, through a pipe a thread of its own fills. Labelled "thread":
// the sanitizer trees run these installers too.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EmbeddedArchive.h"
#include "InstallerRun.h"
#include "PrivateMounts.h"
#include "SudoAccount.h"
#include "TestSupport.h"
#include "ryvpal/fs/Dir.h"
#include "ryvpal/fs/Ops.h"

namespace {

using ryv::test::InstallerCall;
using ryv::test::routineCall;
using ryv::test::TempDir;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// `installer` with bytes after its archive, as a tool that appends to the
// file leaves it: the archive no longer ends the file.
std::string paddedAtTheEnd(const std::string& installer) {
  return installer + std::string(4096, '\0');
}

// An installation and -x of an installer whose archive does not end its
// file succeed: the check reads the archive through its pipe.
TEST(CheckedUnpack, ArchiveBeforeTheFileEndIsChecked) {
  TempDir dir;
  const std::string installer = dir / "padded";
  ryv::test::writeFile(installer, paddedAtTheEnd(ryv::test::readFile(RYV_TEST_INSTALLER_ROUTINE)),
                       0755);
  const std::string log = dir / "log";
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--tempdir", dir / "temp"}, {"-x", dir / "x"}}) {
    SCOPED_TRACE(arguments.front());
    InstallerCall call = routineCall(arguments, {"LOG=" + log});
    call.installer = installer;
    const auto run = ryv::test::runInstaller(call);
    EXPECT_EQ(0, run.code) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("Unpacking installation data... succeeded\n"
                                   "Verfying contained installation data... succeeded\n"));
  }
  EXPECT_TRUE(ryv::fs::exists(log)) << "the routine did not run";
  EXPECT_TRUE(ryv::fs::exists(dir / "x/ryvinst/install/coreinstall"));
  std::vector<std::string> entries;
  ryv::fs::Dir target(dir / "x");
  while (target.nextEntry())
    entries.push_back(target.entryName());
  EXPECT_EQ(std::vector<std::string>{"ryvinst"}, entries) << "the target holds more than ryvinst";
}

// sha256sum checks the archive while tar unpacks it: a digest that does not
// match, or a sha256sum that fails half-way, removes what was unpacked,
// runs no routine, leaves an -x target as it was (an existing one empty, a
// new one gone) and ends as the failed check, with exit code 2. sha256sum
// stand-ins are bound over the real one in a mount namespace of the run's
// own.
TEST(CheckedUnpack, FailedCheckLeavesNothing) {
  if (!ryv::test::privateMountsUsable()) GTEST_SKIP() << "no private mount namespace here";
  TempDir dir;
  ryv::test::EmbeddedArchive embedded =
      ryv::test::embeddedArchive(RYV_TEST_INSTALLER_ROUTINE, RYV_TEST_INSTALLER_ROUTINE_ARCHIVE);
  ASSERT_NE(std::string::npos, embedded.offset);
  // Near the end: tar has unpacked nearly everything when the check fails.
  embedded.at(embedded.size - 12) ^= 0x01;
  const std::string damaged = dir / "damaged";
  ryv::test::writeFile(damaged, embedded.executable, 0755);
  const std::string damagedPadded = dir / "damaged-padded";
  ryv::test::writeFile(damagedPadded, paddedAtTheEnd(embedded.executable), 0755);
  const std::string sha256sum = ryv::fs::findProgram("sha256sum");
  ryv::test::runTool({"cp", sha256sum, dir / "real-sha256sum"});
  // Reads half of the archive, then fails.
  ryv::test::writeFile(
      dir / "half-sha256sum",
      "#!/bin/sh\nhead -c " + std::to_string(embedded.size / 2) + " >/dev/null\nexit 1\n", 0755);
  const std::string log = dir / "log";
  ryv::test::makeDir(dir / "existing");
  const struct {
    const char* name;
    std::string installer;
    std::string standIn;  // empty: the real sha256sum
    std::string says;
  } checks[] = {
      {"a damaged archive", damaged, "",
       "failed\nfailed\n" + ryv::test::damagedFileLine(damaged, ryv::test::kDigestMismatch)},
      {"a damaged archive before the file's end", damagedPadded, "",
       "failed\nfailed\n" + ryv::test::damagedFileLine(damagedPadded, ryv::test::kDigestMismatch)},
      {"a sha256sum that fails half-way", RYV_TEST_INSTALLER_ROUTINE, dir / "half-sha256sum",
       "failed\nfailed\nRunning 'sha256sum' failed\n"},
  };
  for (const auto& c : checks) {
    SCOPED_TRACE(c.name);
    const std::string mount =
        c.standIn.empty() ? "true" : "mount --bind '" + c.standIn + "' '" + sha256sum + "'";
    const struct {
      const char* name;
      std::vector<std::string> arguments;
      std::string target;
      bool targetStays;
    } runs[] = {
        {"installation", {"--tempdir", dir / "temp"}, dir / "temp", false},
        {"-x into a new directory", {"-x", dir / "new"}, dir / "new", false},
        {"-x into an empty directory", {"-x", dir / "existing"}, dir / "existing", true},
    };
    for (const auto& r : runs) {
      SCOPED_TRACE(r.name);
      InstallerCall call = routineCall(r.arguments, {"LOG=" + log});
      call.installer = c.installer;
      const auto run = ryv::test::runWithPrivateMounts(mount, call);
      EXPECT_EQ(2, run.code) << run.out << run.err;
      // The failed unpacking, then the check that says why (the verdicts
      // on standard error).
      EXPECT_THAT(run.out, HasSubstr("Unpacking installation data... Verfying contained "
                                     "installation data... "));
      EXPECT_THAT(run.err, EndsWith(c.says));
      EXPECT_THAT(run.out, Not(HasSubstr("=== Calling installation routine")));
      EXPECT_FALSE(ryv::fs::exists(log)) << "the routine ran";
      if (r.targetStays) {
        EXPECT_TRUE(ryv::fs::Dir::isEmpty(r.target)) << "something was left in the target";
      } else {
        EXPECT_FALSE(ryv::fs::exists(r.target)) << "the run's directory stayed";
      }
    }
  }
}

// From the side of an account with the narrow sudo rule: root checks the
// digest with its own sha256sum whatever the account prepared. A damaged
// copy behind the rule is refused when the installer gains root itself with
// a lying sha256sum first on the account's PATH, and when the account calls
// sudo with the reinvocation marker itself: no routine runs, nothing stays.
TEST(CheckedUnpack, RootChecksWhateverTheAccountPrepared) {
  if (!ryv::test::sudoUsable()) GTEST_SKIP() << "no sudo rules for the test account here";
  TempDir dir;
  ryv::test::EmbeddedArchive embedded =
      ryv::test::embeddedArchive(RYV_TEST_INSTALLER_ROUTINE, RYV_TEST_INSTALLER_ROUTINE_ARCHIVE);
  ASSERT_NE(std::string::npos, embedded.offset);
  // After the catalogues: the digest check beside tar finds it.
  embedded.at(embedded.size - 12) ^= 0x01;
  ryv::test::writeFile(dir / "damaged", embedded.executable, 0755);
  const ryv::test::SudoCopy installer("nopasswd", dir / "damaged");
  const ryv::test::AccountWork work;
  // Says the intact archive's digest, whatever it is given.
  ryv::test::writeFile(work / "intact.tgz", ryv::test::readFile(RYV_TEST_INSTALLER_ROUTINE_ARCHIVE),
                       0644);
  ryv::test::writeFile(
      work / "bin/sha256sum",
      "#!/bin/sh\ncat >/dev/null\nexec /usr/bin/sha256sum -b '" + work / "intact.tgz" + "'\n",
      0755);
  const std::string log = work / "log";
  const std::string unpacked = work.rootsDir() + "/unpacked";
  const std::vector<std::string> options = {"--batch", "--tempdir", unpacked};
  std::vector<std::string> marked = {installer.path()};
  marked.insert(marked.end(), options.begin(), options.end());
  marked.insert(marked.end(), {"--", "--reinvoked"});
  const struct {
    const char* name;
    std::string program;
    std::vector<std::string> arguments;
  } cases[] = {
      {"the installer gains root itself", installer.path(), options},
      {"the account types the marker", "/usr/bin/sudo", marked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerCall call;
    call.installer = c.program;
    call.arguments = c.arguments;
    call.routine = {"LOG=" + log};
    const auto run = work.run(call);
    EXPECT_EQ(2, run.code) << run.out << run.err;
    EXPECT_THAT(run.err, HasSubstr("' is damaged: " + std::string(ryv::test::kDigestMismatch)));
    EXPECT_THAT(run.out, Not(HasSubstr("=== Calling installation routine")));
    EXPECT_FALSE(ryv::fs::exists(log)) << "the routine ran";
    EXPECT_FALSE(ryv::fs::exists(unpacked)) << "the unpacked data stayed";
  }
}

}  // namespace
