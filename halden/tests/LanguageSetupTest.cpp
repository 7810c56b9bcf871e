// The catalogues travel in the payload: a copy of the installer anywhere
// extracts them for a second process of itself and removes them afterwards.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <zlib.h>

#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ChildComm.h"
#include "EmbeddedArchive.h"
#include "InstallerRun.h"
#include "TestSupport.h"
#include "TmpEntries.h"
#include "distro/Compatibility.h"
#include "distro/Distro.h"
#include "ryvpal/fs/Ops.h"

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

using ryv::test::InstallerCall;
using ryv::test::InstallerRun;
using ryv::test::readFile;
using ryv::test::runInstaller;
using ryv::test::TempDir;

struct CopyRun {
  InstallerRun run;
  // The catalogue directories the run left in /tmp, one a line.
  std::string leftovers;
};

// Runs a copy of `installer` in a directory of its own, where no "i18n"
// directory lies beside or above it, without RYV_I18N_DIR unless `env` has
// one. With `tools` its PATH holds those programs alone; such a run is the
// test account's, since root takes its tools from its own search path.
CopyRun runCopy(const std::string& installer, const std::vector<std::string>& arguments,
                const std::string& lang, const std::vector<std::string>& env = {},
                const std::vector<std::string>& tools = {}) {
  TempDir dir;
  InstallerCall call;
  call.installer = ryv::test::copyOf(installer, dir, "installer");
  call.arguments = arguments;
  call.lang = lang;
  call.env = env;
  call.buildCatalogues = false;
  call.cwd = "/";
  const bool ownTools = !tools.empty();
  if (ownTools) {
    call.path = dir / "tools";
    ryv::test::makeDir(call.path);
    for (const std::string& tool : tools)
      ryv::test::makeLink(call.path + "/" + tool, ryv::fs::findProgram(tool));
    ::chmod(dir.path().c_str(), 0755);
  }
  const std::set<std::string> before = ryv::test::tmpEntries("ryvi18n.");
  CopyRun result;
  result.run = runInstaller(ownTools ? ryv::test::accountCall(call) : call);
  result.leftovers = ryv::test::newEntries(before, ryv::test::tmpEntries("ryvi18n."));
  return result;
}

TEST(LanguageSetup, CopyOfTheInstallerSpeaksTheLocaleAndLeavesNothingBehind) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    const char* lang;
    std::vector<std::string> env;
    int code;
    const char* out;
    const char* err;
  } cases[] = {
      {"usage", {"--help"}, "de_DE.UTF-8", {}, 0, "\nVERWENDUNG: \n\n", ""},
      {"usage", {"--help"}, "fr_FR.UTF-8", {}, 0, "\nUTILISATION : \n\n", ""},
      {"usage", {"--help"}, "C", {}, 0, "\nUSAGE: \n\n", ""},
      {"parse error", {"--bogus"}, "de_DE.UTF-8", {}, 1, "", "AUSWERTUNGSFEHLER:"},
      {"steps",
       {"--verify"},
       "de_DE.UTF-8",
       {},
       0,
       "Prüfe enthaltene Installationsdaten... erfolgreich\n",
       ""},
      {"steps",
       {"--verify"},
       "fr_FR.UTF-8",
       {},
       0,
       "Vérification des données d'installation contenues... réussi\n",
       ""},
      // Set, even empty: no extraction, so no catalogues at all.
      {"empty RYV_I18N_DIR", {"--help"}, "de_DE.UTF-8", {"RYV_I18N_DIR="}, 0, "\nUSAGE: \n\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.lang);
    const CopyRun result = runCopy(RYV_INSTALLER, c.arguments, c.lang, c.env);
    EXPECT_EQ(c.code, result.run.code) << result.run.err;
    EXPECT_THAT(result.run.out, HasSubstr(c.out));
    EXPECT_THAT(result.run.err, HasSubstr(c.err));
    EXPECT_THAT(result.run.err, Not(HasSubstr("foreign language")));
    EXPECT_EQ("", result.leftovers);
  }
}

// The catalogues are written by the installer itself: a PATH without tar
// (or anything but what the run needs later) keeps the run in its language.
TEST(LanguageSetup, CataloguesNeedNoTar) {
  const CopyRun result = runCopy(RYV_INSTALLER, {"--help"}, "de_DE.UTF-8", {}, {"rm", "sha256sum"});
  EXPECT_EQ(0, result.run.code) << result.run.err;
  EXPECT_EQ("", result.run.err);
  EXPECT_THAT(result.run.out, HasSubstr("\nVERWENDUNG: \n\n"));
  EXPECT_EQ("", result.leftovers);
}

// The syscall number of mkdirat, the first call that writes the catalogues
// (the directory for them is made with mkdir).
constexpr int kMkdirat = SYS_mkdirat;

// The first process of a run `strace` started, once it is held in mkdirat.
pid_t heldInMkdirat(pid_t tracer) {
  const std::string children =
      "/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children";
  for (int i = 0; i < 2000; ++i) {
    const std::string listed = readFile(children);
    if (!listed.empty()) {
      const pid_t first = std::stoi(listed);
      const std::string syscall = readFile("/proc/" + std::to_string(first) + "/syscall");
      if (syscall.rfind(std::to_string(kMkdirat) + " ", 0) == 0) return first;
    }
    ::usleep(5000);
  }
  return -1;
}

// A quit request while the catalogues are written ends the run before a
// second process starts, with nothing left: strace holds the first process
// for a second in its first mkdirat, and the request comes meanwhile.
TEST(LanguageSetup, QuitRequestDuringTheExtractionEndsTheRun) {
  const std::string strace = ryv::fs::findProgram("strace");
  ASSERT_FALSE(strace.empty()) << "strace is one of the test packages";
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    const std::string installer = ryv::test::copyOf(RYV_INSTALLER, dir, "installer");
    const std::set<std::string> before = ryv::test::tmpEntries("ryvi18n.");
    ryv::aux::ChildComm traced;
    traced.args = {strace, "-f", "-o", "/dev/null", "-e", "trace=mkdirat", "-e"};
    traced.args.insert(traced.args.end(),
                       {"inject=mkdirat:delay_enter=1000000:when=1", installer, "--help"});
    traced.env = {"LANG=de_DE.UTF-8", "PATH=/usr/bin:/bin"};
    ryv::test::startInBackground(traced, dir.path());
    const pid_t first = heldInMkdirat(traced.pid);
    if (first > 0) {
      EXPECT_EQ(0, ::kill(first, signal));
    }
    traced.wait();
    ASSERT_GT(first, 0) << "the run was never held in mkdirat";
    EXPECT_EQ(3, traced.result().code());
    EXPECT_EQ("installation was aborted\n", readFile(dir / "err"));
    EXPECT_EQ("", readFile(dir / "out"));
    EXPECT_EQ("", ryv::test::newEntries(before, ryv::test::tmpEntries("ryvi18n.")));
  }
}

// Started by a bare name, the installer runs its own file again, not the
// program of that name that PATH finds first; the name stays as typed.
TEST(LanguageSetup, SecondProcessRunsThisExecutableNotWhatPathFinds) {
  TempDir dir;
  ryv::test::makeDir(dir / "real");
  ryv::test::makeDir(dir / "decoy");
  const std::string installer = ryv::test::copyOf(RYV_INSTALLER, dir, "real/zdm-installer");
  ryv::test::writeFile(dir / "decoy/zdm-installer", "#!/bin/sh\ntouch \"$0.ran\"\nexit 42\n", 0755);
  ryv::aux::ChildComm child;
  child.program = installer;
  child.args = {"zdm-installer", "--help"};
  child.env = {"LANG=de_DE.UTF-8", "PATH=" + dir / "decoy" + ":/usr/bin:/bin"};
  const std::string noInput;
  std::string out, err;
  child.pipe(&noInput, &out, &err);
  EXPECT_EQ(0, child.result().code()) << err;
  EXPECT_THAT(out, HasSubstr("\nVERWENDUNG: \n\n   zdm-installer  ["));
  EXPECT_FALSE(ryv::fs::exists(dir / "decoy/zdm-installer.ran"));
}

// The routine records the process that runs it and the catalogue directory
// it inherits; the directory is gone after the run, however it ended. A
// second process killed by a signal ends the first with exit code 2 and a
// line naming the signal, not a silent 255.
TEST(LanguageSetup, CatalogueDirectoryLivesAsLongAsTheSecondProcess) {
  const struct {
    const char* name;
    const char* routine;
    int code;
  } cases[] = {
      {"routine succeeds", "EXIT=0", 0},
      {"routine fails", "EXIT=1", 2},
      {"second process killed", "PARENT_SIGNAL=KILL", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string caller = dir / "caller";
    InstallerCall call;
    call.installer = ryv::test::copyOf(RYV_TEST_INSTALLER_ROUTINE, dir, "installer");
    call.buildCatalogues = false;
    // A language the payload carries: the catalogues are extracted.
    call.lang = "de_DE.UTF-8";
    call.arguments = {"--batch", "--tempdir", dir / "unpacked"};
    call.routine = {c.routine, "CALLER=" + caller};
    const InstallerRun run = runInstaller(call);
    EXPECT_EQ(c.code, run.code) << run.err;
    EXPECT_EQ(c.routine == std::string("PARENT_SIGNAL=KILL"),
              run.err.find("The installer ended unexpectedly: the process that speaks its language "
                           "was killed by signal 9 (") != std::string::npos)
        << run.err;
    const std::string recorded = readFile(caller);
    ASSERT_THAT(recorded, MatchesRegex("[0-9]+ /tmp/ryvi18n\\.[A-Za-z0-9]{6}\ncatalogues\n"));
    const std::string i18nDir = recorded.substr(recorded.find(' ') + 1, 19);
    EXPECT_FALSE(ryv::fs::exists(i18nDir)) << i18nDir;
  }
}

// The piece of the payload after the catalogues is damaged: the texts still
// come, since the language set-up reads no further than the catalogues, and
// the verification refuses the payload.
TEST(LanguageSetup, CataloguesComeFromTheHeadOfTheArchiveAlone) {
  ryv::test::EmbeddedArchive embedded =
      ryv::test::embeddedArchive(RYV_INSTALLER, RYV_INSTALLER_ARCHIVE);
  ASSERT_NE(std::string::npos, embedded.offset);
  const std::string archive = embedded.archive();

  // Where the tar stream's catalogues end: at the first member after them.
  ryv::aux::ChildComm tar;
  ASSERT_TRUE(tar.setProgram("tar"));
  tar.args.insert(tar.args.end(), {"-tzR", "-f", RYV_INSTALLER_ARCHIVE});
  const std::string noInput;
  std::string listing;
  std::string tarSays;
  ASSERT_TRUE(tar.pipe(&noInput, &listing, &tarSays)) << tarSays;
  const std::size_t first = listing.find(": ryvinst/install/");
  ASSERT_NE(std::string::npos, first) << listing;
  const std::size_t lineStart = listing.rfind('\n', first) + 1;
  const std::uint64_t catalogueEnd =
      512 * std::stoull(listing.substr(lineStart + 6, first - lineStart - 6));

  // The compressed byte that completes the catalogues, inflating a byte at a time.
  z_stream stream{};
  ASSERT_EQ(Z_OK, inflateInit2(&stream, 16 + 15));
  std::string inflated(catalogueEnd, '\0');
  stream.next_out = reinterpret_cast<Bytef*>(&inflated[0]);
  stream.avail_out = static_cast<uInt>(catalogueEnd);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(archive.data()));
  while (stream.avail_out > 0 && stream.total_in < archive.size()) {
    stream.avail_in = 1;
    const int result = inflate(&stream, Z_NO_FLUSH);
    ASSERT_TRUE(result == Z_OK || result == Z_BUF_ERROR) << result;
  }
  inflateEnd(&stream);
  ASSERT_EQ(0u, stream.avail_out);
  const std::size_t intact = stream.total_in;
  // Everything after it but the trailer, inverted.
  ASSERT_LT(intact + 64, archive.size());
  for (std::size_t i = intact; i < archive.size() - 8; ++i)
    embedded.at(i) = static_cast<char>(~embedded.at(i));

  TempDir dir;
  const std::string damagedArchive = dir / "archive.tar.gz";
  ryv::test::writeFile(damagedArchive, embedded.archive());
  ryv::aux::ChildComm gzip;
  ASSERT_TRUE(gzip.setProgram("gzip"));
  gzip.args.insert(gzip.args.end(), {"-t", damagedArchive});
  std::string gzipSays;
  EXPECT_FALSE(gzip.pipe(&noInput, &gzipSays, &gzipSays)) << "the damage must break the archive";

  const std::string damaged = dir / "installer";
  ryv::test::writeFile(damaged, embedded.executable, 0755);
  const struct {
    std::vector<std::string> arguments;
    int code;
    const char* out;
    std::string err;
  } cases[] = {
      {{"--help"}, 0, "\nVERWENDUNG: \n\n", ""},
      {{"--version"}, 0, "RYV Trusted Zone Probe Server", ""},
      {{"--verify"},
       2,
       "Prüfe enthaltene Installationsdaten... ",
       std::string("' is damaged: ") + ryv::test::kDigestMismatch + ". Download it again.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const CopyRun result = runCopy(damaged, c.arguments, "de_DE.UTF-8");
    EXPECT_EQ(c.code, result.run.code) << result.run.err;
    EXPECT_THAT(result.run.out, HasSubstr(c.out));
    EXPECT_THAT(result.run.err, HasSubstr(c.err));
    EXPECT_THAT(result.run.err, Not(HasSubstr("foreign language")));
    EXPECT_EQ("", result.leftovers);
  }
}

// The routine installer whose first catalogue has 100 of its bytes zeroed
// (its digest in the package header left as it was) and whose payload
// digest is made to match: an unsigned installer with damaged catalogues.
std::string installerWithDamagedCatalogue(const TempDir& dir) {
  return ryv::test::forgedInstaller(
      dir.path(), "damaged-catalogue",
      "perl -0777 -pi -e 's/\\xde\\x12\\x04\\x95.{100}/\"\\xde\\x12\\x04\\x95\" . \"\\0\" x 100/se' "
      "payload.tar");
}

// Catalogues that differ from the digest the package header records never
// reach gettext, signed or not: the run goes on in English and says so in
// one line, and --version and --info end as they do, never by a signal.
TEST(LanguageSetup, DamagedCataloguesLeaveTheRunInEnglish) {
  TempDir dir;
  const std::string installer = installerWithDamagedCatalogue(dir);
  for (const char* action : {"--version", "--info"}) {
    SCOPED_TRACE(action);
    const InstallerRun run = ryv::test::runWithOwnCatalogues(installer, {action}, "de_DE.UTF-8");
    EXPECT_EQ(0, run.code) << run.out << run.err;
    EXPECT_EQ("The installer's message catalogues are damaged; it goes on in English.\n",
              run.err);
    EXPECT_THAT(run.out, HasSubstr("RYV Trusted Zone Probe Server"));
  }
  const InstallerRun info = ryv::test::runWithOwnCatalogues(installer, {"--info"}, "de_DE.UTF-8");
  EXPECT_THAT(info.out, HasSubstr("This is an installation package for"));
}

// The routine installer with one more catalogue member, a file 20,000
// directories deep (a GNU long-name member of 40 KB), at the end of its
// catalogues, the header's catalogue end and digests made to match: an
// unsigned installer whose catalogues are what its header records.
std::string installerWithDeepCatalogue(const TempDir& dir) {
  const std::string member =
      "perl -e 'sub header { my ($name, $type, $size) = @_;"
      " my $h = pack(\"a100 a8 a8 a8 a12 a12 A8 a1 a100 a8 a32 a32 a183\", $name, \"0000644\","
      " \"0000000\", \"0000000\", sprintf(\"%011o\", $size), \"00000000000\", \"\", $type, \"\","
      " \"ustar  \", \"root\", \"root\", \"\");"
      " substr($h, 148, 8) = sprintf(\"%06o\\0 \", unpack(\"%32C*\", $h)); $h }"
      " sub padded { my $d = shift; $d . (\"\\0\" x ((512 - length($d) % 512) % 512)) }"
      " my $name = \"ryvinst/i18n/\" . (\"d/\" x 20000) . \"f.mo\";"
      " print header(\"././\\@LongLink\", \"L\", length($name) + 1), padded($name . \"\\0\"),"
      " header(substr($name, 0, 99), \"0\", 0)' >deep\n";
  return ryv::test::forgedInstaller(
      dir.path(), "deep-catalogue",
      "\"$4\" --section ryv_header \"$3\" original-header\n"
      "end=$(sed -n 's/^catalogue-end //p' original-header)\n" +
          member +
          "{ head -c \"$end\" payload.tar; cat deep; tail -c +$((end + 1)) payload.tar; } >new.tar\n"
          "mv new.tar payload.tar\n"
          "echo $((end + $(wc -c <deep))) >new-end\n"
          "head -c \"$(cat new-end)\" payload.tar | sha256sum | cut -c1-64 >new-digest\n"
          "rm deep original-header",
      "sed -i -e \"s/^catalogue-end .*/catalogue-end $(cat new-end)/\""
      " -e \"s/^catalogue-sha256 .*/catalogue-sha256 $(cat new-digest)/\""
      " -e \"s/^tar-bytes .*/tar-bytes $(wc -c <payload.tar)/\""
      " -e 's/^unpacked-entries \\([0-9]*\\)$/echo unpacked-entries $((\\1 + 10))/e' header\n"
      "rm new-end new-digest");
}

// A catalogue member no real catalogue has, here 20,000 directories deep,
// is refused before anything of it is written: --version in German ends as
// it does, in English with one line of why, and nothing stays in /tmp.
TEST(LanguageSetup, DeepCatalogueMemberIsRefusedUnwritten) {
  TempDir dir;
  const std::string installer = installerWithDeepCatalogue(dir);
  const CopyRun result = runCopy(installer, {"--version"}, "de_DE.UTF-8");
  EXPECT_EQ(0, result.run.code) << result.run.err;
  EXPECT_THAT(result.run.out, HasSubstr("RYV Trusted Zone Probe Server"));
  EXPECT_THAT(result.run.err,
              StartsWith("The message catalogues could not be written: A catalogue member's name "
                         "is longer than 256 bytes.\n"));
  EXPECT_EQ("", result.leftovers);
}

}  // namespace
