// The machine-readable forms of --info, --supported and --verify: standard
// output holds one JSON document alone, with English keys and texts.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "EmbeddedArchive.h"
#include "InstallerRun.h"
#include "PrivateMounts.h"
#include "TestSupport.h"

using nlohmann::json;
using ::testing::HasSubstr;

namespace {

using ryv::test::InstallerCall;
using ryv::test::InstallerRun;
using ryv::test::TempDir;

// Standard output of a run, parsed; a failure to parse fails the test.
json parsed(const InstallerRun& run) {
  try {
    return json::parse(run.out);
  } catch (const json::exception& e) {
    ADD_FAILURE() << e.what() << "\nin:\n" << run.out;
    return json();
  }
}

// The type each field of the --info document has; "?" allows null too.
void expectFields(const json& object,
                  const std::vector<std::pair<std::string, std::string>>& fields) {
  for (const auto& [name, type] : fields) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(object.contains(name)) << object.dump(2);
    const json& value = object.at(name);
    if (type.back() == '?' && value.is_null()) continue;
    const std::string kind = type.substr(0, type.find('?'));
    const bool fits = (kind == "string" && value.is_string()) ||
                      (kind == "number" && value.is_number_unsigned()) ||
                      (kind == "boolean" && value.is_boolean()) ||
                      (kind == "object" && value.is_object());
    EXPECT_TRUE(fits) << kind << ": " << value;
  }
}

// Every field of the --info document, in any language of the user: the
// keys and texts stay English; the banner goes to standard error.
TEST(JsonOutput, InfoHoldsEveryFieldInEnglish) {
  for (const char* lang : {"C", "de_DE.UTF-8"}) {
    SCOPED_TRACE(lang);
    const InstallerRun run = ryv::test::runInstaller({"--info", "--json"}, lang);
    EXPECT_EQ(0, run.code) << run.err;
    EXPECT_THAT(run.err, HasSubstr("> RYV Trusted Zone Probe Server <"));
    const json document = parsed(run);
    ASSERT_TRUE(document.is_object());
    expectFields(document, {{"package", "object"},
                            {"payload", "object"},
                            {"environment", "object"},
                            {"supported", "object"},
                            {"installed", "object?"}});
    expectFields(
        document["package"],
        {{"code", "string"}, {"name", "string"}, {"version", "string"}, {"build", "object"}});
    expectFields(document["package"]["build"], {{"arch", "string"},
                                                {"os", "string"},
                                                {"build_type", "string"},
                                                {"lib_type", "string"},
                                                {"build_label", "string"},
                                                {"build_nr", "string"}});
    expectFields(document["payload"], {{"size", "number"},
                                       {"uncompressed_size", "number"},
                                       {"digest", "string"},
                                       {"attached_configuration_size", "number?"},
                                       {"signature", "object"},
                                       {"sbom", "object?"}});
    expectFields(document["payload"]["signature"], {{"state", "string"},
                                                    {"key", "string?"},
                                                    {"fingerprint", "string?"},
                                                    {"expires", "string?"}});
    // The demo carries the list of its files.
    expectFields(document["payload"]["sbom"], {{"state", "string"},
                                               {"format", "string?"},
                                               {"spec_version", "string?"},
                                               {"components", "number?"},
                                               {"digest", "string?"}});
    EXPECT_EQ("CycloneDX", document["payload"]["sbom"]["format"]);
    expectFields(document["environment"], {{"distribution", "string"},
                                           {"version", "string"},
                                           {"init_system", "string"},
                                           {"privilege_tool", "string"}});
    expectFields(document["supported"], {{"supported", "boolean"}, {"message", "string?"}});

    EXPECT_EQ("zdm", document["package"]["code"]);
    EXPECT_EQ("2.10", document["package"]["version"]);
    EXPECT_EQ(ryv::test::readFile(RYV_INSTALLER_ARCHIVE).size(), document["payload"]["size"]);
    EXPECT_EQ(64u, document["payload"]["digest"].get<std::string>().size());
    EXPECT_EQ("unsigned", document["payload"]["signature"]["state"]);
    EXPECT_EQ(nullptr, document["payload"]["attached_configuration_size"]);
    // The version check's message, when there is one, is the English one.
    EXPECT_EQ(ryv::test::asksToContinueHere(), !document["supported"]["supported"].get<bool>());
    if (!document["supported"]["message"].is_null()) {
      EXPECT_THAT(document["supported"]["message"].get<std::string>(),
                  HasSubstr("You're using a version of "));
    }
  }
}

// The installed product's record comes from /etc/ryv.info: null without
// one (here in a copy of /etc without the file, in a mount namespace of the
// run's own), its root, version and build with one, whatever its bytes.
TEST(JsonOutput, InstalledFollowsTheGlobalProductFile) {
  if (!ryv::test::privateMountsUsable()) GTEST_SKIP() << "no private mount namespace here";
  const struct {
    const char* name;
    std::string record;  // the file's text; empty for no file
    json installed;
  } cases[] = {
      {"no global product file", "", nullptr},
      {"a record of the product",
       "zdm = { root = \"/srv/zdm\"; version_nr = \"2.09\"; build_nr = \"rev25000\"; };\n",
       {{"root", "/srv/zdm"}, {"version", "2.09"}, {"build", "rev25000"}}},
      // Bytes that are no UTF-8 become U+FFFD; the document still parses.
      {"a record with bytes that are no UTF-8",
       "zdm = { root = \"/srv/zdm\xff\"; version_nr = \"2.\xc3\"; build_nr = \"rev25000\"; };\n",
       {{"root", "/srv/zdm\xef\xbf\xbd"}, {"version", "2.\xef\xbf\xbd"}, {"build", "rev25000"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ryv::test::writeFile(dir / "ryv.info", c.record);
    std::string setUp = "mkdir '" + dir / "etc" + "'\nmount -t tmpfs tmpfs '" + dir / "etc" +
                        "'\ncp -a /etc/. '" + dir / "etc" + "'\nmount --bind '" + dir / "etc" +
                        "' /etc\nrm -f /etc/ryv.info";
    if (!c.record.empty()) setUp += "\ncp '" + dir / "ryv.info" + "' /etc/ryv.info";
    InstallerCall call;
    call.arguments = {"--info", "--json"};
    const InstallerRun run = ryv::test::runWithPrivateMounts(setUp, call);
    EXPECT_EQ(0, run.code) << run.err;
    EXPECT_EQ(c.installed, parsed(run)["installed"]);
  }
}

// --supported gives a list of the distributions; --verify whether the
// payload holds, with the digest, and ends with the text form's code.
TEST(JsonOutput, SupportedListAndVerification) {
  const InstallerRun supported = ryv::test::runInstaller({"--supported", "--json"});
  EXPECT_EQ(0, supported.code);
  const json list = parsed(supported);
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(8u, list.size());
  EXPECT_EQ((json{{"distribution", "Debian"},
                  {"versions", {{"oldest", "5.0"}, {"newest", "8.1"}}},
                  {"official", true}}),
            list[0]);
  EXPECT_EQ((json{{"distribution", "Arch Linux"}, {"versions", nullptr}, {"official", false}}),
            list[7]);

  ryv::test::EmbeddedArchive embedded =
      ryv::test::embeddedArchive(RYV_INSTALLER, RYV_INSTALLER_ARCHIVE);
  ASSERT_NE(std::string::npos, embedded.offset);
  // After the catalogues, which are checked before the digest.
  embedded.at(embedded.size - 12) = static_cast<char>(~embedded.at(embedded.size - 12));
  TempDir dir;
  ryv::test::writeFile(dir / "damaged", embedded.executable, 0755);
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged payload" : "intact payload");
    InstallerCall call;
    call.installer = damaged ? dir / "damaged" : RYV_INSTALLER;
    call.arguments = {"--verify", "--json"};
    const InstallerRun run = ryv::test::runInstaller(call);
    EXPECT_EQ(damaged ? 2 : 0, run.code);
    const json document = parsed(run);
    EXPECT_EQ(!damaged, document["verified"]);
    EXPECT_EQ(64u, document["digest"].get<std::string>().size());
    EXPECT_EQ("unsigned", document["signature"]["state"]);
    EXPECT_THAT(run.err, HasSubstr("Verfying contained installation data... "));
  }
}

TEST(JsonOutput, OnlyWithTheOutputItShapes) {
  const InstallerRun run = ryv::test::runInstaller({"--batch", "--json"});
  EXPECT_EQ(1, run.code);
  EXPECT_THAT(run.err, HasSubstr("--json goes with --info, --supported or --verify."));
  EXPECT_EQ("", run.out);
}

}  // namespace
