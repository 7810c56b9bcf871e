// Damaged and forged installers, in English and in German: every kind of
// damage ends with the one damaged-file line and exit code 2, never a
// signal, an exception report or tar's words, and leaves nothing in /tmp or
// where it unpacked. Damage the file's tables, its ELF identification or
// the gzip header show is named before anything runs; damage in the
// catalogues before tar starts; damage further in after the digest's
// verdict, with what was unpacked removed.
#include <elf.h>

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EmbeddedArchive.h"
#include "InstallerRun.h"
#include "TestSupport.h"
#include "TmpEntries.h"
#include "ryvpal/fs/Ops.h"

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

using ryv::test::InstallerCall;
using ryv::test::InstallerRun;
using ryv::test::TempDir;

// The routine installer with its file's bytes changed by `change`.
std::string changedInstaller(const TempDir& dir, const std::string& name,
                             const std::function<void(ryv::test::EmbeddedArchive&)>& change) {
  ryv::test::EmbeddedArchive embedded =
      ryv::test::embeddedArchive(RYV_TEST_INSTALLER_ROUTINE, RYV_TEST_INSTALLER_ROUTINE_ARCHIVE);
  EXPECT_NE(std::string::npos, embedded.offset);
  change(embedded);
  const std::string installer = dir / name;
  ryv::test::writeFile(installer, embedded.executable, 0755);
  return installer;
}

TEST(DamagedInput, EveryDamageIsOneLine) {
  TempDir dir;
  const std::size_t last =
      ryv::test::embeddedArchive(RYV_TEST_INSTALLER_ROUTINE, RYV_TEST_INSTALLER_ROUTINE_ARCHIVE)
          .size;
  // When the run reports the damage.
  enum class When { AtStart, BeforeTar, AfterTheVerdict };
  const struct {
    const char* name;
    std::string installer;
    When when;
    std::string damage;  // the phrase, or its start where it ends with "..."
    // Whether --verify finds it: not where the payload's digest was forged
    // to match, which only inflating the whole archive shows.
    bool verifyFinds = true;
  } rows[] = {
      {"the ELF class byte",
       changedInstaller(dir, "class", [](auto& e) { e.executable[EI_CLASS] = ELFCLASS32; }),
       When::AtStart, "its ELF identification names no 64-bit little-endian program"},
      {"the ELF data byte",
       changedInstaller(dir, "data", [](auto& e) { e.executable[EI_DATA] = ELFDATA2MSB; }),
       When::AtStart, "its ELF identification names no 64-bit little-endian program"},
      {"a reserved flag in the gzip header",
       changedInstaller(dir, "flag", [](auto& e) { e.at(3) |= 0x20; }), When::AtStart,
       "its archive's gzip header sets reserved flags"},
      {"the catalogues, their digest kept",
       ryv::test::forgedInstaller(
           dir.path(), "catalogue",
           "perl -0777 -pi -e 's/\\xde\\x12\\x04\\x95.{100}/\"\\xde\\x12\\x04\\x95\" . \"\\0\" x "
           "100/se' payload.tar"),
       When::BeforeTar,
       "its message catalogues do not match the digest its package header records"},
      {"a byte near the end, the payload digest kept",
       changedInstaller(dir, "digest", [&](auto& e) { e.at(last - 12) ^= 0x01; }),
       When::AfterTheVerdict, ryv::test::kDigestMismatch},
      {"compressed data after the catalogues, the payload digest forged",
       changedInstaller(dir, "inflate",
                        [&](auto& e) {
                          const std::string recorded = ryv::test::sha256(e.archive());
                          for (std::size_t i = last - 40; i < last - 8; ++i)
                            e.at(i) = static_cast<char>(~e.at(i));
                          const std::size_t at = e.executable.find(recorded);
                          e.executable.replace(at, 64, ryv::test::sha256(e.archive()));
                        }),
       When::AfterTheVerdict, "its archive ...", false},
      {"a stream longer than the header records",
       ryv::test::forgedInstaller(dir.path(), "longer",
                                  "truncate -s 1M bulk; tar -rf payload.tar bulk; rm bulk"),
       When::AfterTheVerdict, "its archive holds more than the ...", false},
      {"a stream shorter than the header records",
       ryv::test::forgedInstaller(
           dir.path(), "shorter", "",
           "sed -i 's/^tar-bytes \\([0-9]*\\)$/echo tar-bytes $((\\1 + 512))/e' header"),
       When::AfterTheVerdict, "its archive holds ...", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (const char* lang : {"C", "de_DE.UTF-8"}) {
      SCOPED_TRACE(lang);
      const bool german = std::string(lang) != "C";
      std::vector<std::vector<std::string>> actions = {{"--batch", "-x", dir / "target/x"}};
      if (row.verifyFinds) actions.push_back({"--verify"});
      // --version needs the archive only for its catalogues.
      if (row.when == When::AtStart) actions.push_back({"--version"});
      for (const auto& arguments : actions) {
        SCOPED_TRACE(arguments.back());
        const auto before = ryv::test::tmpEntries("ryv");
        InstallerCall call;
        call.installer = row.installer;
        call.arguments = arguments;
        call.lang = lang;
        call.buildCatalogues = false;
        const InstallerRun run = ryv::test::runInstaller(call);
        EXPECT_EQ(2, run.code) << run.out << run.err;
        // The damaged-file line ends the run, once, in English whatever the
        // language (German runs say first that damaged catalogues leave
        // them in English).
        const std::string prefix = "The installer file '" + row.installer + "' is damaged: ";
        const std::size_t at = run.err.find(prefix);
        ASSERT_NE(std::string::npos, at) << run.err;
        EXPECT_EQ(std::string::npos, run.err.find("The installer file '", at + 1)) << run.err;
        const std::string line = run.err.substr(at);
        EXPECT_THAT(line, EndsWith(". Download it again.\n"));
        const std::string damage =
            line.size() > prefix.size() + 21
                ? line.substr(prefix.size(), line.size() - prefix.size() - 21)
                : "";
        if (row.damage.compare(row.damage.size() - 3, 3, "...") == 0) {
          EXPECT_THAT(damage, StartsWith(row.damage.substr(0, row.damage.size() - 3)));
        } else {
          EXPECT_EQ(row.damage, damage);
        }
        EXPECT_EQ(german && row.when == When::BeforeTar,
                  run.err.find("The installer's message catalogues are damaged; it goes on in "
                               "English.\n") != std::string::npos);
        // Nothing of tar, no report with source places.
        EXPECT_THAT(run.err, Not(HasSubstr("tar: ")));
        EXPECT_THAT(run.err, Not(HasSubstr(".cpp:")));
        EXPECT_THAT(run.err, Not(HasSubstr("Exception")));
        EXPECT_THAT(run.out + run.err, Not(HasSubstr("data... succeeded")));
        EXPECT_THAT(run.out + run.err, Not(HasSubstr("daten... erfolgreich")));
        EXPECT_THAT(run.out + run.err, Not(HasSubstr("entpackt... erfolgreich")));
        if (row.when != When::AfterTheVerdict) {
          EXPECT_THAT(run.out, Not(HasSubstr("Unpacking"))) << "tar started";
          EXPECT_THAT(run.out, Not(HasSubstr("entpackt..."))) << "tar started";
        }
        EXPECT_EQ("", ryv::test::newEntries(before, ryv::test::tmpEntries("ryv")));
        EXPECT_FALSE(ryv::fs::exists(dir / "target")) << "the target stayed";
      }
    }
  }
}

}  // namespace
