#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ChildComm.h"
#include "EmbeddedArchive.h"
#include "InstallerRun.h"
#include "PrivateMounts.h"
#include "TestSupport.h"
#include "ryvpal/fs/Dir.h"
#include "ryvpal/fs/Info.h"
#include "ryvpal/fs/Ops.h"

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using ryv::test::InstallerCall;
using ryv::test::readFile;
using ryv::test::routineCall;
using ryv::test::runInstaller;
using ryv::test::TempDir;

const std::string kPlainProductFile =
    "\narch x86_64\nbuild_label release/zdm-210\nbuild_nr rev25694\nbuild_type "
    "release-speed\nlib_type shared\n"
    "os linux\nproduct zdm\nversion_nr 2.10\n";
const std::string kEpilogue = "If you can't solve the problem on your own";

TEST(InstallRun, RoutineResultBecomesTheExitCode) {
  const struct {
    const char* name;
    const char* routine;
    int code;
    const char* outcome;
    bool epilogue;
    bool check = false;  // with --check-compatible
  } cases[] = {
      {"success", "EXIT=0", 0, "=== Exited installation routine ===", false},
      {"a failed compatibility check", "EXIT=1", 2,
       "=== The compatibility check failed with code 1 ===", false, true},
      {"failure 1", "EXIT=1", 2, "=== The installation failed with code 1 ===", true},
      {"aborted", "EXIT=3", 3, "=== The installation was aborted ===", false},
      {"other code", "EXIT=7", 7, "=== The installation failed with code 7 ===", true},
      {"killed", "SIGNAL=TERM", 2,
       "=== The installation program crashed unexpectedly (Terminated) ===", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string temp = dir / "unpacked";
    std::vector<std::string> arguments = {"--tempdir", temp};
    if (c.check) arguments.push_back("--check-compatible");
    const auto run = runInstaller(routineCall(arguments, {c.routine}));
    EXPECT_EQ(c.code, run.code) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("=== Calling installation routine ===\n\n"));
    EXPECT_THAT(run.out, HasSubstr(std::string("\n") + c.outcome + "\n\n")) << run.out;
    if (c.epilogue) {
      EXPECT_THAT(run.out, HasSubstr(kEpilogue));
    } else {
      EXPECT_THAT(run.out, Not(HasSubstr(kEpilogue)));
    }
    // The temporary data goes in every case.
    EXPECT_THAT(run.out, HasSubstr("Cleaning up temporary files... succeeded\n"));
    EXPECT_FALSE(ryv::fs::exists(temp));
  }
}

TEST(InstallRun, RoutineReceivesTheSwitchesInItsOrder) {
  TempDir dir;
  const std::string log = dir / "log";
  const std::string temp = dir / "unpacked";
  const auto run =
      runInstaller(routineCall({"--relaxed", "-d", dir / "opt/zdm/", "-n", "--check-compatible",
                                "--compatibility", "-v", "--tempdir", temp},
                               {"LOG=" + log}));
  EXPECT_EQ(0, run.code) << run.err;
  // The routine runs where the payload was unpacked.
  EXPECT_EQ("--batch\n--nobackup\n--verbose\n--compatibility\n--relaxed\n--dir\n" + dir.path() +
                "/opt/zdm\n--check-compatible\n" + temp + "\n",
            readFile(log));
}

TEST(InstallRun, KeepLeavesTheUnpackedDataWithItsProductFile) {
  TempDir dir;
  const std::string temp = dir / "a/b/c";
  const auto run = runInstaller(routineCall({"--keep", "--tempdir", temp + "/"}));
  EXPECT_EQ(0, run.code) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Temporary installation data will remain in '" + temp + "'\n"));
  EXPECT_THAT(run.out, Not(HasSubstr("Cleaning up")));
  EXPECT_EQ(kPlainProductFile, readFile(temp + "/ryvinst/install/ryv.info"));
}

TEST(InstallRun, UnpackOnlyStopsAfterUnpacking) {
  TempDir dir;
  const std::string log = dir / "log";
  InstallerCall call = routineCall({"-x", "target//"}, {"LOG=" + log});
  call.cwd = dir.path();
  const auto run = runInstaller(call);
  EXPECT_EQ(0, run.code) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Unpacking installation data... succeeded\n"));
  EXPECT_EQ(kPlainProductFile, readFile(dir / "target/ryvinst/install/ryv.info"));
  EXPECT_FALSE(ryv::fs::exists(log)) << "the routine must not run";
}

// The routine installer with a second top-level entry beside ryvinst, as
// ryv-pack refuses to pack it: tar appends the entry to the payload's tar
// stream, which the header's recorded length then lets through.
std::string installerWithTwoTopEntries(const TempDir& dir) {
  return ryv::test::forgedInstaller(
      dir.path(), "twotop",
      "mkdir extra; echo extra >extra/README; tar -rf payload.tar extra; rm -r extra",
      "sed -i \"s/^tar-bytes .*/tar-bytes $(wc -c <payload.tar)/\" header");
}

TEST(InstallRun, UnpackingRefusesUnfitTargets) {
  TempDir dir;
  ryv::test::makeDir(dir / "full");
  ryv::test::writeFile(dir / "full/old", "data");
  ryv::test::writeFile(dir / "file", "data");
  // A name with a line end and a terminal sequence is named escaped.
  const std::string oddName = dir / "full\n\x1b[31mred";
  ryv::test::makeDir(oddName);
  ryv::test::writeFile(oddName + "/old", "data");
  const struct {
    const char* name;
    std::string installer;
    std::string temp;
    std::string message;
  } cases[] = {
      {"non-empty directory", RYV_TEST_INSTALLER_ROUTINE, dir / "full",
       "The given path '" + dir / "full" +
           "' already contains data. Refusing to unpack data into non-empty directory.\n"},
      {"a name with control characters", RYV_TEST_INSTALLER_ROUTINE, oddName,
       "The given path '" + dir / "full\\n\\x1B[31mred" +
           "' already contains data. Refusing to unpack data into non-empty directory.\n"},
      {"not a directory", RYV_TEST_INSTALLER_ROUTINE, dir / "file",
       "The given path '" + dir / "file" + "' is already existing but not a directory\n"},
      {"two top-level entries", installerWithTwoTopEntries(dir), dir / "two",
       "More than one directory entries in " + dir / "two" + ".\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerCall call = routineCall({"--tempdir", c.temp});
    call.installer = c.installer;
    const auto run = runInstaller(call);
    EXPECT_EQ(2, run.code);
    // This machine's distribution is newer than the package supports: a
    // warning comes first.
    const std::string expected = "failed\n" + c.message;
    EXPECT_THAT(run.err, EndsWith(expected));
    EXPECT_THAT(run.out, Not(HasSubstr("=== Calling installation routine")));
  }
  EXPECT_EQ("data", readFile(dir / "full/old"));
}

// Root runs the routine unpacked into --tempdir: a directory through which
// another account could swap it is refused before anything is unpacked, and
// so is one that overlaps the installation directory, which the clean-up
// would remove.
TEST(InstallRun, TempdirMustBeSafeAndApartFromTheInstallation) {
  const passwd* account = ryv::test::testAccount();
  ASSERT_NE(nullptr, account) << "the test account is missing";
  TempDir dir;
  const std::string log = dir / "log";
  const std::string install = dir / "opt/zdm";
  const auto giveAway = [&](const std::string& path) {
    ASSERT_EQ(0, ::chown(path.c_str(), account->pw_uid, account->pw_gid));
  };
  ryv::test::makeDir(dir / "others", 0700);
  giveAway(dir / "others");
  ryv::test::makeDir(dir / "open", 0777);
  ryv::test::makeDir(dir / "sticky", 01777);
  ryv::test::makeDir(dir / "real", 0700);
  ryv::test::makeLink(dir / "link", dir / "real");
  ryv::test::makeDir(dir / "foreign", 0755);
  giveAway(dir / "foreign");
  ryv::test::makeDir(dir / "mine", 0700);
  ryv::test::makeLink(dir / "theirs", dir / "mine");
  ASSERT_EQ(0, ::lchown((dir / "theirs").c_str(), account->pw_uid, account->pw_gid));

  // Root says which directories it takes.
  const std::string unsafe =
      "' belongs to another account or can be written by others. Give --tempdir a directory "
      "that only root can change, or a new one below such a directory or directly below /tmp: "
      "the installer makes it. ";
  const std::string overlap = "' must not be the same nor lie inside each other. ";
  const struct {
    const char* name;
    std::string temp;
    std::string message;
  } cases[] = {
      {"another account's", dir / "others",
       "Refusing to unpack into '" + dir / "others" + "': '" + dir / "others" + unsafe},
      {"writable by others", dir / "open",
       "Refusing to unpack into '" + dir / "open" + "': '" + dir / "open" + unsafe},
      {"sticky and writable by others", dir / "sticky",
       "Refusing to unpack into '" + dir / "sticky" + "': '" + dir / "sticky" + unsafe},
      {"below another account's", dir / "foreign/t",
       "Refusing to unpack into '" + dir / "foreign/t" + "': '" + dir / "foreign" + unsafe},
      {"through another account's link", dir / "theirs/t",
       "Refusing to unpack into '" + dir / "theirs/t" + "': '" + dir / "theirs" + unsafe},
      {"symbolic link", dir / "link",
       "The temporary directory '" + dir / "link" +
           "' is a symbolic link. Refusing to unpack data through it. "},
      {"the installation directory", install,
       "The temporary directory '" + install + "' and the installation directory '" + install +
           overlap},
      {"inside the installation directory", install + "/tmp",
       "The temporary directory '" + install + "/tmp' and the installation directory '" + install +
           overlap},
      {"containing the installation directory", dir / "opt",
       "The temporary directory '" + dir / "opt" + "' and the installation directory '" + install +
           overlap},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto run =
        runInstaller(routineCall({"--tempdir", c.temp, "--dir", install}, {"LOG=" + log}));
    EXPECT_EQ(2, run.code) << run.out << run.err;
    EXPECT_THAT(ryv::test::unwrapped(run.err), EndsWith("failed " + c.message));
    EXPECT_FALSE(ryv::fs::exists(log)) << "the routine ran";
  }
  // Each refused directory is left as it was.
  for (const char* name : {"others", "open", "sticky", "real", "foreign", "mine"}) {
    SCOPED_TRACE(name);
    ryv::fs::Dir entries(dir / name);
    EXPECT_FALSE(entries.nextEntry());
  }
  EXPECT_TRUE(ryv::fs::Info(dir / "link", false).isSymlink());
  EXPECT_FALSE(ryv::fs::exists(dir / "opt"));

  // The running account's own private directory is fine.
  ryv::test::makeDir(dir / "own", 0700);
  const auto run =
      runInstaller(routineCall({"--tempdir", dir / "own", "--dir", install}, {"LOG=" + log}));
  EXPECT_EQ(0, run.code) << run.out << run.err;
  EXPECT_TRUE(ryv::fs::exists(log)) << "the routine did not run";
}

// A relative --tempdir lies below /tmp; the routine runs from there and the
// clean-up removes it.
TEST(InstallRun, RelativeTempdirIsUnpackedBelowTmpAndRemoved) {
  TempDir dir;
  const std::string log = dir / "log";
  const std::string name = "ryvtest-relative." + std::to_string(::getpid());
  InstallerCall call = routineCall({"--tempdir", name}, {"LOG=" + log});
  call.cwd = dir.path();
  const auto run = runInstaller(call);
  EXPECT_EQ(0, run.code) << run.out << run.err;
  EXPECT_THAT(readFile(log), HasSubstr("\n/tmp/" + name + "\n"));
  EXPECT_THAT(run.out, HasSubstr("Cleaning up temporary files... succeeded\n"));
  EXPECT_FALSE(ryv::fs::exists("/tmp/" + name));
  EXPECT_FALSE(ryv::fs::exists(dir / name));
}

// A --tempdir that existed (empty) before the run stays, emptied again; one
// the run made goes. Where the routine put something beside the unpacked
// data (an installation into the directory), nothing is removed and the
// run says so.
TEST(InstallRun, CleanUpRemovesOnlyWhatTheRunUnpacked) {
  const struct {
    const char* name;
    bool existed;
    bool routineWritesThere;
  } cases[] = {
      {"existing directory", true, false},
      {"new directory", false, false},
      {"existing directory, routine wrote there", true, true},
      {"new directory, routine wrote there", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string temp = dir / "temp";
    if (c.existed) ryv::test::makeDir(temp, 0700);
    const std::string log = c.routineWritesThere ? temp + "/installed" : dir / "log";
    const auto run = runInstaller(routineCall({"--tempdir", temp}, {"LOG=" + log}));
    EXPECT_EQ(0, run.code) << run.out << run.err;
    ASSERT_TRUE(ryv::fs::exists(log)) << "the routine did not run";
    if (c.routineWritesThere) {
      EXPECT_THAT(ryv::test::unwrapped(run.err),
                  HasSubstr("The temporary directory '" + temp +
                            "' holds 'installed' besides the unpacked installation data"));
      EXPECT_TRUE(ryv::fs::exists(temp + "/ryvinst"));
    } else {
      EXPECT_THAT(run.out, HasSubstr("Cleaning up temporary files... succeeded\n"));
      EXPECT_EQ(c.existed, ryv::fs::exists(temp));
      if (c.existed) {
        EXPECT_EQ(0, ::rmdir(temp.c_str())) << "not emptied";
      }
    }
  }
}

// A quit request while tar unpacks stops it: the step says once that it
// was interrupted, not how tar ended, and the run ends with 3 after the
// clean-up. tar cannot be stopped at a chosen moment, so a stand-in bound
// over it sends the request and waits to be stopped.
TEST(InstallRun, QuitDuringUnpackingIsAnInterruption) {
  if (!ryv::test::privateMountsUsable()) GTEST_SKIP() << "no private mount namespace here";
  TempDir dir;
  const std::string tar = ryv::fs::findProgram("tar");
  ryv::test::runTool({"cp", tar, dir / "real-tar"});
  ryv::test::writeFile(dir / "tar",
                       "#!/bin/sh\ncase \" $* \" in *\" -x \"*) kill -TERM $PPID; exec sleep 10 ;; "
                       "esac\nexec '" +
                           dir / "real-tar" + "' \"$@\"\n",
                       0755);
  InstallerCall call = routineCall({"--tempdir", dir / "unpacked"}, {"LOG=" + dir / "log"});
  const auto run =
      ryv::test::runWithPrivateMounts("mount --bind '" + dir / "tar" + "' '" + tar + "'", call);
  EXPECT_EQ(3, run.code) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("Unpacking installation data... "));
  EXPECT_THAT(run.err, HasSubstr("failed\nThe unpacking was interrupted.\n"));
  EXPECT_THAT(run.err, Not(HasSubstr("exited with")));
  EXPECT_THAT(run.err, Not(HasSubstr("Error writing")));
  EXPECT_THAT(run.out, HasSubstr("Cleaning up temporary files... succeeded\n"));
  EXPECT_FALSE(ryv::fs::exists(dir / "log")) << "the routine ran";
  EXPECT_FALSE(ryv::fs::exists(dir / "unpacked"));
}

TEST(InstallRun, CompatibilityKeepsTheTimestampWarningFromTar) {
  for (const bool compatibility : {false, true}) {
    SCOPED_TRACE(compatibility ? "--compatibility" : "default");
    // The test account unpacks with the recording tar first on its PATH:
    // root would take tar from its own search path.
    TempDir dir;
    ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0777));
    const std::string log = dir / "tar.log";
    ryv::test::makeDir(dir / "bin");
    // Records each call of tar on one line, then runs the real one.
    ryv::test::writeFile(dir / "bin/tar",
                         "#!/bin/sh\necho \"$*\" >>'" + log + "'\nexec /usr/bin/tar \"$@\"\n",
                         0755);
    InstallerCall call = routineCall({"-x", dir / "unpacked"});
    call.installer = ryv::test::copyOf(call.installer, dir, "installer");
    if (compatibility) call.arguments.push_back("--compatibility");
    call.path = dir / "bin:/usr/bin:/bin";
    call.cwd = "/";
    // No catalogues, so no extraction with tar: the build's may lie where
    // the account cannot read them.
    call.buildCatalogues = false;
    call.env = {"RYV_I18N_DIR="};
    const auto run = runInstaller(ryv::test::accountCall(call));
    EXPECT_EQ(0, run.code) << run.err;
    // tar gets the inflated stream: no compression switch. Its warnings are
    // asked for only when they are to be quieted.
    EXPECT_EQ(compatibility ? "-x -f -\n" : "--warning=no-xxx\n-x -f - --warning=no-timestamp\n",
              readFile(log));
  }
}

// An archive whose compressed data is damaged but whose digest was recorded
// for those bytes passes the verification and fails the unpacking step as a
// damaged file.
TEST(InstallRun, DamagedCompressedDataFailsTheUnpacking) {
  ryv::test::EmbeddedArchive embedded =
      ryv::test::embeddedArchive(RYV_TEST_INSTALLER_ROUTINE, RYV_TEST_INSTALLER_ROUTINE_ARCHIVE);
  ASSERT_NE(std::string::npos, embedded.offset);
  const std::string recorded = ryv::test::sha256(embedded.archive());
  ASSERT_EQ(64u, recorded.size());
  // Well after the catalogues, which are checked before tar starts.
  for (std::size_t i = embedded.size - 40; i < embedded.size - 8; ++i)
    embedded.at(i) = static_cast<char>(~embedded.at(i));
  const std::size_t digestAt = embedded.executable.find(recorded);
  ASSERT_NE(std::string::npos, digestAt);
  embedded.executable.replace(digestAt, 64, ryv::test::sha256(embedded.archive()));
  TempDir dir;
  InstallerCall call = routineCall({"--verify"});
  call.installer = dir / "installer";
  ryv::test::writeFile(call.installer, embedded.executable, 0755);
  EXPECT_EQ(0, runInstaller(call).code) << "the digest matches the damaged bytes";

  call.arguments = {"--batch", "-x", dir / "unpacked"};
  const auto run = runInstaller(call);
  EXPECT_EQ(2, run.code);
  EXPECT_THAT(run.out, HasSubstr("Unpacking installation data... "));
  // One line, nothing from tar: the digest held, the compressed data is damaged.
  EXPECT_THAT(run.err,
              ::testing::ContainsRegex("failed\nThe installer file '[^']*' is damaged: its archive "
                                       "[a-z ]+(: [a-z ]+)?\\. Download it again\\.\n$"));
}

// The installer works in /tmp: with "." or a relative entry in PATH, a
// program another account placed there would run, as root. Only absolute
// entries count.
TEST(InstallRun, RelativePathEntriesAreNotSearched) {
  const std::string planted = "/tmp/sha256sum";
  ASSERT_FALSE(ryv::fs::exists(planted)) << "left by someone else";
  ryv::test::writeFile(planted, "#!/bin/sh\ntouch /tmp/sha256sum.ran\necho 00 -\n", 0755);
  for (const char* path : {".:/usr/bin:/bin", ":/usr/bin:/bin", "../tmp:/usr/bin:/bin"}) {
    SCOPED_TRACE(path);
    InstallerCall call = routineCall({"--verify"});
    call.path = path;
    const auto run = runInstaller(call);
    EXPECT_EQ(0, run.code) << run.err;
    EXPECT_FALSE(ryv::fs::exists("/tmp/sha256sum.ran"));
  }
  ::unlink(planted.c_str());
  ::unlink("/tmp/sha256sum.ran");
}

// The question and its choices speak the user's language; unanswered (end
// of input, standard input closed), it ends the run with exit code 2 before
// anything is unpacked, saying so; declined, with exit code 0 and a line
// that nothing was installed. -x does not ask.
TEST(InstallRun, UnansweredQuestionOutsideTheSupportedVersionsEndsTheRun) {
  if (!ryv::test::asksToContinueHere()) GTEST_SKIP() << "a supported distribution";
  const std::string unanswered =
      "No answer could be read from standard input. Give --batch for runs without anyone to "
      "answer.";
  const struct {
    const char* name;
    const char* lang;
    const char* question;
    const char* choices;
    // Standard input, or closed.
    std::optional<std::string> input;
    int code;
    std::string said;
  } cases[] = {
      {"end of input", "C", "Do you want to continue the installation anyway?",
       "(yes/y/no/n): ", "", 2, unanswered},
      {"end of input, German", "de_DE.UTF-8", "Möchten Sie die Installation trotzdem fortsetzen?",
       "(ja/j/nein/n): ", "", 2,
       "Von der Standardeingabe konnte keine Antwort gelesen werden. Geben Sie --batch für Läufe "
       "an, bei denen niemand antwortet."},
      {"end of input, French", "fr_FR.UTF-8", "Voulez-vous poursuivre l'installation malgré tout ?",
       "(oui/o/non/n): ", "", 2,
       "Aucune réponse n'a pu être lue sur l'entrée standard. Indiquez --batch pour les "
       "exécutions sans personne pour répondre."},
      {"standard input closed", "C", "Do you want to continue the installation anyway?",
       "(yes/y/no/n): ", std::nullopt, 2, unanswered},
      {"declined", "C", "Do you want to continue the installation anyway?", "(yes/y/no/n): ", "n\n",
       0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string log = dir / "log";
    InstallerCall call;
    call.installer = RYV_TEST_INSTALLER_ROUTINE;
    call.lang = c.lang;
    call.arguments = {"--tempdir", dir / "unpacked"};
    if (c.input) {
      call.input = *c.input;
    } else {
      call.installer = "/bin/sh";
      call.arguments.insert(call.arguments.begin(),
                            {"-c", "exec 0<&- && exec \"$0\" \"$@\"", RYV_TEST_INSTALLER_ROUTINE});
    }
    call.routine = {"LOG=" + log};
    const auto run = runInstaller(call);
    EXPECT_EQ(c.code, run.code) << run.err;
    EXPECT_THAT(run.out, HasSubstr(c.question));
    EXPECT_THAT(run.out, HasSubstr(c.choices));
    if (c.said.empty()) {
      EXPECT_THAT(run.err, Not(HasSubstr("--batch")));
    } else {
      EXPECT_THAT(ryv::test::unwrapped(run.err), HasSubstr(c.said));
    }
    EXPECT_THAT(run.out, Not(HasSubstr("Unpacking")));
    // A declined run ends with 0: the output says that nothing was installed.
    EXPECT_EQ(c.code == 0, run.out.find("Nothing was installed.\n") != std::string::npos)
        << run.out;
    EXPECT_FALSE(ryv::fs::exists(dir / "unpacked"));
    EXPECT_FALSE(ryv::fs::exists(log));
  }

  // Unpacking installs nothing: -x warns and unpacks without asking, with
  // standard input closed too.
  TempDir dir;
  InstallerCall call;
  call.installer = "/bin/sh";
  call.arguments = {"-c", "exec 0<&- && exec \"$0\" \"$@\"", RYV_TEST_INSTALLER_ROUTINE, "-x",
                    dir / "unpacked"};
  const auto run = runInstaller(call);
  EXPECT_EQ(0, run.code) << run.err;
  EXPECT_THAT(run.out, HasSubstr("might not run correctly on this operating system"));
  EXPECT_THAT(run.out, Not(HasSubstr("continue the installation anyway")));
  EXPECT_TRUE(ryv::fs::exists(dir / "unpacked/ryvinst/install/ryv.info"));
}

// Answers piped to the installer: its question takes its own line, the
// routine reads the rest. The demo routine's confirmation declines on "n"
// and on the end of input.
TEST(InstallRun, AnswersBeyondTheInstallersQuestionReachTheRoutine) {
  const std::string continueAnswer = ryv::test::asksToContinueHere() ? "yes\n" : "";
  const struct {
    const char* name;
    std::string input;  // after the installer's own answer
    bool installed;
  } cases[] = {
      {"declined", "\nn\n", false},
      {"input ends at the confirmation", "\n", false},
      {"confirmed", "\ny\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    InstallerCall call;
    call.arguments = {"--dir", dir / "zdm"};
    call.input = continueAnswer + c.input;
    const auto run = runInstaller(call);
    EXPECT_EQ(c.installed, ryv::fs::exists(dir / "zdm/bin/zdm-sentinel")) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("Install RYV Trusted Zone Probe Server"));
    if (!c.installed) {
      EXPECT_THAT(run.out, HasSubstr("The installation was declined."));
    }
  }
}

// Without a tool for gaining root rights an account's run stops before it
// unpacks anything.
TEST(InstallRun, WithoutAPrivilegeToolNothingIsUnpacked) {
  // The test account runs a copy in a directory it can reach: the build tree
  // may lie below a home directory closed to others.
  TempDir dir;
  ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
  const std::string temp = dir / "unpacked";
  InstallerCall call = routineCall({"--tempdir", temp});
  call.installer = ryv::test::copyOf(call.installer, dir, "installer");
  call.path = dir / "tools";
  ryv::test::makeDir(call.path);
  for (const char* tool : {"tar", "rm", "sha256sum"})
    ryv::test::makeLink(call.path + "/" + tool, ryv::fs::findProgram(tool));
  // The child reports through its exit code: the installer's, or 99 when
  // the report does not name the missing tool.
  const int code = ryv::test::runAsTestAccount([&] {
    const auto run = runInstaller(call);
    // Word-wrapped at 80 columns.
    const bool named = run.err.find(
                           "The configured privilege escalation tool 'sudo' could not be "
                           "found on your \nsystem.") != std::string::npos;
    return named ? run.code : 99;
  });
  ASSERT_NE(126, code) << "could not become the test account";
  EXPECT_EQ(2, code);
  EXPECT_FALSE(ryv::fs::exists(temp));
}

}  // namespace
