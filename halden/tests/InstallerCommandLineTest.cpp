/*
 * Runs the built installer as a separate process and checks its exit code, standard output and
 * standard error for command-line handling: version and help texts in English and German, the fall
 * back to English when catalogues cannot be extracted, refusal of switch-like values for
 * locations, localized parse errors, and the banner that a normal run shows and a reinvoked one
 * leaves out. Each test fills an InstallerCall or passes an argument list and language to
 * runInstaller, sometimes with a TempDir as working directory whose entries are checked
 * afterwards. Tests that need a private mount namespace skip where none is usable.
 */
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InstallerRun.h"
#include "PrivateMounts.h"
#include "TestSupport.h"
#include "TextWrap.h"
#include "TmpEntries.h"
#include "ryvpal/fs/Ops.h"

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

using ryv::test::InstallerCall;
using ryv::test::runInstaller;
using ryv::test::TempDir;

// The installer is run by this path and names itself by it, so expected version lines and
// parse-error hints are built from it.
const std::string kInstaller = RYV_INSTALLER;

// Builds the tail that ends every parse error: the localized lead-in, a space, a line break, the
// program path indented three spaces with --help, then a blank line; hint("For complete USAGE and
// HELP type:") gives "For complete USAGE and HELP type: \n   <path> --help\n\n".
std::string hint(const std::string& forCompleteUsage) {
  return forCompleteUsage + " \n   " + kInstaller + " --help\n\n";
}

TEST(InstallerCommandLine, VersionAndHelpEndWithCodeZero) {
  const auto version = runInstaller({"--version"});
  EXPECT_EQ(0, version.code);
  // Two spaces follow the path; the German run below differs only in "Version".
  EXPECT_EQ("\n" + kInstaller + "  version: RYV Trusted Zone Probe Server 2.10\n\n", version.out);
  EXPECT_EQ("", version.err);

  const auto german = runInstaller({"--version"}, "de_DE.UTF-8");
  EXPECT_EQ("\n" + kInstaller + "  Version: RYV Trusted Zone Probe Server 2.10\n\n", german.out);

  const auto help = runInstaller({"--help"});
  EXPECT_EQ(0, help.code);
  EXPECT_EQ("", help.err);
  // Option lines are indented three spaces and their descriptions five; each text is only required
  // somewhere in the output.
  for (const char* expected : {"\nUSAGE: \n\n", "\n\nWhere: \n\n", "   --restore <path>\n",
                               "   -x <path>,  --unpack <path>\n", "   -d <path>,  --dir <path>\n",
                               "   --check-compatible\n", "   --sudo\n", "   -h,  --help\n",
                               "     Displays usage information and exits.\n",
                               "   Installer program for RYV Trusted Zone Probe Server\n"}) {
    EXPECT_THAT(help.out, HasSubstr(expected)) << expected;
  }
  // Listed in reverse order of registration.
  EXPECT_LT(help.out.find("--restore <path>\n"), help.out.find("--batch\n"));
  EXPECT_LT(help.out.find("--batch\n"), help.out.find("--sudo\n"));
  // The product offers no account switches, matching the parse errors for --user and -g below.
  EXPECT_THAT(help.out, Not(HasSubstr("--user")));

  const auto germanHelp = runInstaller({"--help"}, "de_DE.UTF-8");
  for (const char* expected : {"\nVERWENDUNG: \n\n", "Dabei gilt: \n\n", "   --restore <Pfad>\n",
                               "     Zeigt Hinweise zur Verwendung an und beendet sich.\n",
                               "   Installationsprogramm für RYV Trusted Zone Probe Server\n"}) {
    EXPECT_THAT(germanHelp.out, HasSubstr(expected)) << expected;
  }
}

// Where the catalogues cannot be extracted (/tmp and /var/tmp read-only in
// the run's mount namespace), the run is English throughout, also where a
// root-owned "i18n" directory above the installer holds the language: one
// language per run.
TEST(InstallerCommandLine, FallBackToEnglishIsEnglishThroughout) {
  if (!ryv::test::privateMountsUsable()) GTEST_SKIP() << "no private mount namespace here";
  TempDir dir;
  ryv::test::makeDir(dir / "bin");
  // The copy puts an i18n directory one level above bin/installer, a place the run could take
  // German from; the expected output must still be English.
  ryv::test::runTool({"cp", "-r", RYV_BUILD_I18N_DIR, dir / "i18n"});
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    const char* says;
  } cases[] = {
      {"usage", {"--help"}, "\nUSAGE: \n\n"},
      {"steps", {"--verify"}, "Verfying contained installation data... succeeded\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallerCall call;
    call.installer = ryv::test::copyOf(RYV_INSTALLER, dir, "bin/installer");
    call.arguments = c.arguments;
    call.lang = "de_DE.UTF-8";
    // Keeps the build's catalogues out of the run, so German could come only from extraction or
    // the copied directory.
    call.buildCatalogues = false;
    // Inside the private namespace /tmp and /var/tmp are bound over themselves and remounted
    // read-only, so extraction fails there while the host's stay writable.
    const auto run = ryv::test::runWithPrivateMounts(
        "for base in /tmp /var/tmp; do\n"
        "  mount --bind $base $base\n"
        "  mount -o remount,bind,ro $base\n"
        "done",
        call);
    EXPECT_EQ(0, run.code) << run.err;
    EXPECT_THAT(run.err, HasSubstr("Installation will be in English."));
    EXPECT_THAT(run.out, HasSubstr(c.says));
  }
}

// A location whose value begins with "-" is a forgotten value, not a path:
// refused like any parse error, nothing created; "./-x" is a path.
TEST(InstallerCommandLine, LocationsThatLookLikeSwitchesAreRefused) {
  TempDir dir;
  const struct {
    std::vector<std::string> arguments;
    const char* argument;
    const char* value;
  } cases[] = {
      {{"-x", "--batch"}, "-x (--unpack)", "--batch"},
      {{"--batch", "--dir", "-x"}, "-d (--dir)", "-x"},
      {{"--tempdir", "-k", "-b"}, "(--tempdir)", "-k"},
      {{"--restore", "-b"}, "(--restore)", "-b"},
  };
  // Each value after a location switch begins with "-"; the parser must reject it with exit code 1
  // and print nothing to standard output.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    InstallerCall call;
    call.arguments = c.arguments;
    call.cwd = dir.path();
    const auto run = runInstaller(call);
    EXPECT_EQ(1, run.code);
    EXPECT_THAT(run.err, StartsWith(std::string("PARSE ERROR: Argument: ") + c.argument));
    EXPECT_THAT(run.err,
                HasSubstr(std::string("The value '") + c.value + "' looks like a switch."));
    EXPECT_EQ("", run.out);
  }
  // The refused runs created no entry matched by "-" in the working directory.
  EXPECT_TRUE(ryv::test::entriesIn(dir.path(), "-").empty()) << "nothing named like a switch";
  InstallerCall call;
  // A leading "./" makes the same name a path: the unpacking creates dir/-x holding ryvinst.
  call.arguments = {"--batch", "-x", "./-x"};
  call.cwd = dir.path();
  EXPECT_EQ(0, runInstaller(call).code);
  EXPECT_TRUE(ryv::fs::exists(dir / "-x/ryvinst"));
}

TEST(InstallerCommandLine, ParserRejectsUnknownArguments) {
  const struct {
    std::vector<std::string> arguments;
    const char* lang;
    std::string head;
    const char* hint;
  } cases[] = {
      {{"--bogus"},
       "C",
       "PARSE ERROR: Argument: --bogus\n             Couldn't find match for argument\n\n",
       "For complete USAGE and HELP type:"},
      // The packaged product's type is not 0: it has no account switches.
      {{"--user", "someone"},
       "C",
       "PARSE ERROR: Argument: --user\n             Couldn't find match for argument\n\n",
       "For complete USAGE and HELP type:"},
      {{"-g", "staff"},
       "C",
       "PARSE ERROR: Argument: -g\n             Couldn't find match for argument\n\n",
       "For complete USAGE and HELP type:"},
      // The marker counts only behind "--".
      {{"-b", "--reinvoked"},
       "C",
       "PARSE ERROR: Argument: --reinvoked\n             Couldn't find match for argument\n\n",
       "For complete USAGE and HELP type:"},
      {{"-x"},
       "C",
       "PARSE ERROR: Argument: -x (--unpack)\n             Missing a value for this argument!\n\n",
       "For complete USAGE and HELP type:"},
      {{"-k", "-k"},
       "C",
       "PARSE ERROR: Argument: -k (--keep)\n             Argument already set!\n\n",
       "For complete USAGE and HELP type:"},
      {{"--bogus"},
       "de_DE.UTF-8",
       "AUSWERTUNGSFEHLER: Argument: --bogus\n             Keine Entsprechung für das Argument "
       "gefunden\n\n",
       "Für vollständige VERWENDUNG und HILFE eingeben:"},
      {{"--bogus"},
       "fr_FR.UTF-8",
       "ERREUR D'ANALYSE : Argument : --bogus\n             Aucune correspondance trouvée pour "
       "l'argument\n\n",
       "Pour l'UTILISATION complète et l'AIDE, tapez :"},
  };
  // The trace names the first argument and language, since "--bogus" appears in three cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.lang);
    const auto run = runInstaller(c.arguments, c.lang);
    EXPECT_EQ(1, run.code);
    EXPECT_EQ("", run.out) << "the installer's own output must not appear";
    // The head is compared exactly as a prefix, including the thirteen-space indent of its second
    // line.
    EXPECT_EQ(c.head, run.err.substr(0, c.head.size()));
    const std::string tail = hint(c.hint);
    EXPECT_THAT(run.err, EndsWith(tail));
    // The brief usage wraps where the program's path length puts it.
    std::string words;
    // Splitting standard error into words and rejoining them with single spaces undoes the
    // wrapping, so "[--restore\n   <path>]" becomes "[--restore <path>] " and the brief usage is
    // found wherever its line breaks fall.
    std::istringstream usage(run.err);
    for (std::string word; usage >> word;)
      words += word + " ";
    EXPECT_THAT(words, HasSubstr("[--restore <")) << "brief usage";
  }
}

TEST(InstallerCommandLine, BannerOpensTheRunUnlessReinvoked) {
  // A plain --verify run prints the banner box, a blank line and the single verification step, and
  // nothing on standard error.
  const auto first = runInstaller({"--verify"});
  EXPECT_EQ(0, first.code);
  EXPECT_EQ(ryv::aux::bannerBox("RYV Trusted Zone Probe Server") +
                "\n\nVerfying contained installation data... "
                "succeeded\n",
            first.out);
  EXPECT_EQ("", first.err);

  // A reinvoked installer shows no banner, checks and unpacks its own
  // payload and runs that routine, never one planted in its working
  // directory.
  TempDir dir;
  ryv::test::makeDir(dir / "install");
  // A routine planted in the working directory would leave coreinstall.ran beside itself if the
  // reinvoked run called it.
  ryv::test::writeFile(dir / "install/coreinstall", "#!/bin/sh\ntouch \"$0.ran\"\n", 0755);
  ryv::test::InstallerCall call;
  call.installer = RYV_TEST_INSTALLER_ROUTINE;
  // "--reinvoked" counts only after "--"; -b gives the batch run that the routine then sees as
  // --batch.
  call.arguments = {"-b", "--tempdir", dir / "unpacked", "--", "--reinvoked"};
  call.routine = {"LOG=" + dir / "log"};
  call.cwd = dir.path();
  const auto reinvoked = runInstaller(call);
  EXPECT_EQ(0, reinvoked.code) << reinvoked.err;
  EXPECT_EQ(
      "Performing an unattended batch installation\n"
      "Unpacking installation data... succeeded\n"
      "Verfying contained installation data... succeeded\n"
      "\n=== Calling installation routine ===\n\n"
      "\n=== Exited installation routine ===\n\n"
      "Cleaning up temporary files... succeeded\n",
      reinvoked.out);
  EXPECT_EQ("", reinvoked.err);
  EXPECT_FALSE(ryv::fs::exists(dir / "install/coreinstall.ran"));
  // The routine logs its arguments one per line: the batch switch and the unpacked directory it
  // ran from.
  EXPECT_EQ("--batch\n" + dir / "unpacked\n", ryv::test::readFile(dir / "log"));
}

}  // namespace
