// The software bill of materials an installer carries: --sbom prints it as
// packed, --info and --info --json tell what it is, verify-installer writes
// it out; with trusted keys nothing of it shows before the signature holds,
// and a changed byte makes the installer a damaged file.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "EmbeddedArchive.h"
#include "InstallerRun.h"
#include "SigningKeys.h"
#include "SudoAccount.h"
#include "TestSupport.h"
#include "ryvpal/fs/Ops.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using nlohmann::json;
using ryv::test::InstallerCall;
using ryv::test::InstallerRun;
using ryv::test::readFile;
using ryv::test::runVerifyInstaller;
using ryv::test::runWithOwnCatalogues;
using ryv::test::TempDir;

class CarriedSbom : public ryv::test::SignedRoutineTest {
 protected:
  // `--info --json`'s "sbom" value; a document that does not parse fails.
  static json sbomOf(const InstallerRun& info) {
    const json document = json::parse(info.out, nullptr, false);
    EXPECT_FALSE(document.is_discarded()) << info.out << info.err;
    if (document.is_discarded()) return json();
    return document["payload"]["sbom"];
  }

  // The routine installer's bill of materials, as the build made it.
  static std::string packedSbom() { return readFile(RYV_TEST_INSTALLER_ROUTINE_SBOM); }
  static std::uint64_t packedComponents() { return json::parse(packedSbom())["components"].size(); }
};

// The bytes packed come out unchanged on standard output, alone: unsigned
// without trusted keys and signed with them, in English and German;
// --info names format, version and count, --json carries them with the
// digest; verify-installer writes the same bytes.
TEST_F(CarriedSbom, RoundTripGivesThePackedBytes) {
  const std::string sbom = packedSbom();
  ASSERT_GT(packedComponents(), 0u);
  const std::string components = std::to_string(packedComponents());
  const struct {
    const char* name;
    std::string installer;
    std::vector<std::string> keys;
  } cases[] = {
      {"unsigned, no trusted keys", RYV_TEST_INSTALLER_ROUTINE, {}},
      {"signed, the vendor's keyring", signedInstaller(), {"--keyring", vendorKeyring()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto with = [&](std::vector<std::string> arguments) {
      arguments.insert(arguments.end(), c.keys.begin(), c.keys.end());
      return arguments;
    };
    for (const char* lang : {"C", "de_DE.UTF-8"}) {
      SCOPED_TRACE(lang);
      const InstallerRun printed = runWithOwnCatalogues(c.installer, with({"--sbom"}), lang);
      EXPECT_EQ(0, printed.code) << printed.err;
      EXPECT_EQ(sbom, printed.out);
      EXPECT_THAT(printed.err, HasSubstr("> RYV Trusted Zone Probe Server <"));
    }
    const InstallerRun info = runWithOwnCatalogues(c.installer, with({"--info"}));
    EXPECT_EQ(0, info.code) << info.err;
    EXPECT_THAT(info.out, HasSubstr("\nSoftware bill of materials: CycloneDX 1.5, " + components +
                                    " components\n"));
    const InstallerRun german = runWithOwnCatalogues(c.installer, with({"--info"}), "de_DE.UTF-8");
    EXPECT_THAT(german.out, HasSubstr("\nSoftware-Stückliste: CycloneDX 1.5, " + components +
                                      " Komponenten\n"));
    const InstallerRun document = runWithOwnCatalogues(c.installer, with({"--info", "--json"}));
    EXPECT_EQ(0, document.code) << document.err;
    EXPECT_EQ((json{{"state", "shown"},
                    {"format", "CycloneDX"},
                    {"spec_version", "1.5"},
                    {"components", packedComponents()},
                    {"digest", ryv::test::sha256(sbom)}}),
              sbomOf(document));
  }

  TempDir dir;
  const InstallerRun written =
      runVerifyInstaller({"--sbom", dir / "written.json", signedInstaller(), vendorKeyring()});
  EXPECT_EQ(0, written.code) << written.err;
  EXPECT_THAT(written.out, HasSubstr("; payload, bill of materials and executable match\n"));
  EXPECT_EQ(sbom, readFile(dir / "written.json"));
  // "-" is standard output: the document alone there, the verdict aside.
  const InstallerRun printed =
      runVerifyInstaller({"--sbom", "-", signedInstaller(), vendorKeyring()});
  EXPECT_EQ(0, printed.code) << printed.err;
  EXPECT_EQ(sbom, printed.out);
  EXPECT_THAT(printed.err, HasSubstr("; payload, bill of materials and executable match\n"));
}

// With trusted keys a bill of materials shows only where the run would go
// on: a signature by another key withholds it from --sbom and --info; an
// unsigned installer needs --allow-unsigned and an expired one
// --allow-expired for --sbom, as an installation would.
TEST_F(CarriedSbom, NothingShowsBeforeTheSignatureHolds) {
  TempDir dir;
  const std::string expired = dir / "expired";
  keys().sign(RYV_TEST_INSTALLER_ROUTINE, expired, ryv::test::expiryDays().yesterday);
  const struct {
    const char* name;
    std::string installer;
    std::string keyring;
    // What --sbom needs to print it; empty: nothing lets it.
    const char* allow;
    bool infoShows;
  } cases[] = {
      {"signed by a key not trusted", signedInstaller(), otherKeyring(), "", false},
      {"unsigned", RYV_TEST_INSTALLER_ROUTINE, vendorKeyring(), "--allow-unsigned", false},
      {"expired", expired, vendorKeyring(), "--allow-expired", true},
  };
  const std::string withheld =
      "\nSoftware bill of materials: carried, not shown while the signature does not hold\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const InstallerRun refused =
        runWithOwnCatalogues(c.installer, {"--sbom", "--keyring", c.keyring});
    EXPECT_EQ(2, refused.code) << refused.err;
    EXPECT_EQ("", refused.out);
    EXPECT_THAT(refused.err, HasSubstr("Checking the vendor's signature... failed"));
    if (*c.allow) {
      const InstallerRun allowed =
          runWithOwnCatalogues(c.installer, {"--sbom", "--keyring", c.keyring, c.allow});
      EXPECT_EQ(0, allowed.code) << allowed.err;
      EXPECT_EQ(packedSbom(), allowed.out);
    }
    const InstallerRun info = runWithOwnCatalogues(c.installer, {"--info", "--keyring", c.keyring});
    EXPECT_EQ(0, info.code) << info.err;
    const InstallerRun document =
        runWithOwnCatalogues(c.installer, {"--info", "--json", "--keyring", c.keyring});
    EXPECT_EQ(0, document.code) << document.err;
    if (c.infoShows) {
      EXPECT_THAT(info.out, HasSubstr("\nSoftware bill of materials: CycloneDX 1.5, "));
      EXPECT_EQ("shown", sbomOf(document)["state"]);
    } else {
      EXPECT_THAT(info.out, HasSubstr(withheld));
      EXPECT_EQ((json{{"state", "withheld"},
                      {"format", nullptr},
                      {"spec_version", nullptr},
                      {"components", nullptr},
                      {"digest", nullptr}}),
                sbomOf(document));
    }
  }
  const InstallerRun allowedInfo = runWithOwnCatalogues(
      RYV_TEST_INSTALLER_ROUTINE, {"--info", "--keyring", vendorKeyring(), "--allow-unsigned"});
  EXPECT_EQ(0, allowedInfo.code) << allowedInfo.err;
  EXPECT_THAT(allowedInfo.out, HasSubstr("\nSoftware bill of materials: CycloneDX 1.5, "));
}

// One changed byte of the bill of materials: --sbom prints nothing and,
// like --info and --verify, ends with 2, with and without trusted keys; the
// message is the one of every damaged file, and --verify gives no verdict
// on the payload first. An installation and -x unpack nothing;
// ryv-pack makes no statement to sign it again; verify-installer writes no
// file.
TEST_F(CarriedSbom, AChangedByteMakesADamagedFile) {
  TempDir dir;
  const std::string installer = dir / "damaged";
  std::string bytes = readFile(signedInstaller());
  const std::string sbom = packedSbom();
  const std::size_t at = bytes.find(sbom);
  ASSERT_NE(std::string::npos, at);
  bytes[at + sbom.size() / 2] ^= 0x20;
  ryv::test::writeFile(installer, bytes, 0755);
  const std::string damaged = "The installer file '" + installer +
                              "' is damaged: its section 'ryv_sbom' differs from the digest its "
                              "package header records. Download it again.\n";
  for (const std::vector<std::string>& keys :
       {std::vector<std::string>{}, std::vector<std::string>{"--keyring", vendorKeyring()}}) {
    SCOPED_TRACE(keys.empty() ? "no trusted keys" : "the vendor's keyring");
    const auto with = [&](std::vector<std::string> arguments) {
      arguments.insert(arguments.end(), keys.begin(), keys.end());
      return arguments;
    };
    const InstallerRun printed = runWithOwnCatalogues(installer, with({"--sbom"}));
    EXPECT_EQ(2, printed.code) << printed.err;
    EXPECT_EQ("", printed.out);
    EXPECT_THAT(printed.err, HasSubstr(damaged));
    const InstallerRun info = runWithOwnCatalogues(installer, with({"--info"}));
    EXPECT_EQ(2, info.code) << info.err;
    EXPECT_THAT(info.out, HasSubstr("\nSoftware bill of materials: damaged, it differs from the "
                                    "digest its package header records\n"));
    const InstallerRun document = runWithOwnCatalogues(installer, with({"--info", "--json"}));
    EXPECT_EQ(2, document.code) << document.err;
    EXPECT_EQ("damaged", sbomOf(document)["state"]);
    // --verify says so before any verdict on the payload's digest.
    const InstallerRun verified = runWithOwnCatalogues(installer, with({"--verify"}));
    EXPECT_EQ(2, verified.code) << verified.err;
    EXPECT_THAT(verified.err, HasSubstr(damaged));
    EXPECT_THAT(verified.out, Not(HasSubstr("Verfying contained installation data")));
  }
  // An installation and -x refuse the file before anything is unpacked;
  // no routine runs.
  for (const char* unpack : {"-x", "--tempdir"}) {
    SCOPED_TRACE(unpack);
    InstallerCall call;
    call.installer = installer;
    call.buildCatalogues = false;
    call.arguments = {"--batch", unpack, dir / "unpacked", "--keyring", vendorKeyring()};
    call.routine = {"LOG=" + dir / "routine-log"};
    const InstallerRun refused = ryv::test::runInstaller(call);
    EXPECT_EQ(2, refused.code) << refused.out << refused.err;
    EXPECT_THAT(refused.err, HasSubstr(damaged));
    EXPECT_THAT(refused.out, Not(HasSubstr("Unpacking installation data")));
    EXPECT_FALSE(ryv::fs::exists(dir / "unpacked"));
    EXPECT_FALSE(ryv::fs::exists(dir / "routine-log")) << "the routine ran";
  }
  // Nor is it signed again: sign-installer's statement refuses it.
  InstallerCall statement;
  statement.installer = RYV_PACK;
  statement.arguments = {"--statement", installer};
  statement.buildCatalogues = false;
  const InstallerRun stated = ryv::test::runInstaller(statement);
  EXPECT_EQ(1, stated.code) << stated.out;
  EXPECT_EQ("", stated.out);
  EXPECT_EQ(
      "ryv-pack: the bill of materials of '" + installer + "' does not match its recorded digest\n",
      stated.err);
  const InstallerRun check =
      runVerifyInstaller({"--sbom", dir / "out.json", installer, vendorKeyring()});
  EXPECT_EQ(4, check.code) << check.err;  // a file the installer calls damaged
  EXPECT_FALSE(ryv::fs::exists(dir / "out.json"));
}

// An installer packed without one, and one packed with an SPDX document:
// --sbom says there is none (code 2), --info says "none" and --json null;
// SPDX counts its packages. --sbom shares standard output with no other
// document.
TEST_F(CarriedSbom, NoneAndSpdx) {
  TempDir dir;
  const std::vector<std::string> packing = {RYV_PACK, "--product",     "zdm",      "--version",
                                            "1",      "--build-label", "l",        "--build-nr",
                                            "1",      "--runtime",     RYV_RUNTIME};
  const auto packed = [&](const std::string& output, std::vector<std::string> extra) {
    std::vector<std::string> command = packing;
    command.insert(command.end(), extra.begin(), extra.end());
    command.insert(command.end(), {RYV_TEST_INSTALLER_ROUTINE_PAYLOAD_DIR, output});
    ryv::test::runTool(command);
    return output;
  };
  const std::string none = packed(dir / "none", {});
  const std::string spdxText =
      "{\"spdxVersion\":\"SPDX-2.3\",\"packages\":[{\"name\":\"a\"},{\"name\":\"b\"},"
      "{\"name\":\"c\"}]}";
  ryv::test::writeFile(dir / "spdx.json", spdxText);
  const std::string spdx = packed(dir / "spdx", {"--sbom", dir / "spdx.json"});

  for (const char* lang : {"C", "de_DE.UTF-8"}) {
    SCOPED_TRACE(lang);
    const InstallerRun printed = runWithOwnCatalogues(none, {"--sbom"}, lang);
    EXPECT_EQ(2, printed.code) << printed.err;
    EXPECT_EQ("", printed.out);
    EXPECT_THAT(printed.err,
                HasSubstr(lang[0] == 'C' ? "The installer carries no software bill of materials.\n"
                                         : "Das Installationsprogramm führt keine "
                                           "Software-Stückliste mit.\n"));
  }
  EXPECT_THAT(runWithOwnCatalogues(none, {"--info"}).out,
              HasSubstr("\nSoftware bill of materials: none\n"));
  EXPECT_EQ(nullptr, sbomOf(runWithOwnCatalogues(none, {"--info", "--json"})));
  keys().sign(none, dir / "none-signed");
  const InstallerRun check =
      runVerifyInstaller({"--sbom", dir / "out.json", dir / "none-signed", vendorKeyring()});
  EXPECT_EQ(1, check.code);
  EXPECT_EQ(
      "verify-installer: '" + dir / "none-signed" + "' carries no software bill of materials\n",
      check.err);
  EXPECT_FALSE(ryv::fs::exists(dir / "out.json"));

  EXPECT_EQ(spdxText, runWithOwnCatalogues(spdx, {"--sbom"}).out);
  EXPECT_THAT(runWithOwnCatalogues(spdx, {"--info"}).out,
              HasSubstr("\nSoftware bill of materials: SPDX 2.3, 3 components\n"));

  const struct {
    const char* other;
    const char* says;
  } alone[] = {
      {"--info", "--sbom goes alone"},
      {"--verify", "--sbom goes alone"},
      {"--supported", "--sbom goes alone"},
      {"--json", "--json goes with --info, --supported or --verify."},
  };
  for (const auto& c : alone) {
    SCOPED_TRACE(c.other);
    const InstallerRun both = runWithOwnCatalogues(spdx, {"--sbom", c.other});
    EXPECT_EQ(1, both.code) << both.err;
    EXPECT_EQ("", both.out);
    EXPECT_THAT(ryv::test::unwrapped(both.err), HasSubstr(c.says));
  }
}

// The summary --info prints shows the document's strings escaped: a
// terminal sequence or a line of its own never reaches the terminal raw,
// and a version longer than a line is cut.
TEST_F(CarriedSbom, SummaryStringsAreShownEscapedAndCut) {
  TempDir dir;
  const struct {
    const char* name;
    std::string specVersion;  // as JSON writes it
    std::string shown;
  } cases[] = {
      {"a terminal sequence and a line of its own",
       "1.5\\u001b]0;owned\\u0007\\nSignature: verified by key X",
       "1.5\\x1B]0;owned\\x07\\nSignature: verified by key X"},
      {"100,000 characters", std::string(100000, '7'), std::string(72, '7') + "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ryv::test::writeFile(dir / "sbom.json", "{\"bomFormat\":\"CycloneDX\",\"specVersion\":\"" +
                                                c.specVersion + "\",\"components\":[]}");
    ryv::test::runTool({RYV_PACK, "--product", "zdm", "--version", "1", "--build-label", "l",
                        "--build-nr", "1", "--runtime", RYV_RUNTIME, "--sbom", dir / "sbom.json",
                        RYV_TEST_INSTALLER_ROUTINE_PAYLOAD_DIR, dir / "installer"});
    for (const char* lang : {"C", "de_DE.UTF-8"}) {
      SCOPED_TRACE(lang);
      const InstallerRun info = runWithOwnCatalogues(dir / "installer", {"--info"}, lang);
      EXPECT_EQ(0, info.code) << info.err;
      EXPECT_THAT(info.out, HasSubstr(": CycloneDX " + c.shown + ", 0 "));
      EXPECT_EQ(std::string::npos, info.out.find('\x1b')) << "a raw escape reached the output";
      EXPECT_THAT(info.out, Not(HasSubstr("\nSignature: verified by")));
    }
  }
}

// Through the narrow sudo rule the account gets the bill of materials of
// the installer the rule names, and nothing else on standard output, also
// with the reinvocation marker typed by hand.
TEST_F(CarriedSbom, ThroughSudoItIsTheInstallersOwn) {
  if (!ryv::test::sudoUsable()) GTEST_SKIP() << "no sudo or test account";
  const ryv::test::SudoCopy installer("nopasswd", signedInstaller());
  for (const std::vector<std::string>& tail :
       {std::vector<std::string>{}, std::vector<std::string>{"--", "--reinvoked"}}) {
    SCOPED_TRACE(tail.empty() ? "plain" : "the marker typed");
    const ryv::test::AccountWork work;
    std::vector<std::string> arguments = {"--sbom"};
    arguments.insert(arguments.end(), tail.begin(), tail.end());
    const InstallerRun run = work.run(work.sudoCall(installer, arguments));
    EXPECT_EQ(0, run.code) << run.err;
    EXPECT_EQ(packedSbom(), run.out);
  }
}

}  // namespace
