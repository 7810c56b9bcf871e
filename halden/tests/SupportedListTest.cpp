// A product's own list of supported distributions: ryv-pack reads it (and
// names the line it refuses), the package header carries it under the
// vendor's signature, and --supported, --info --json and the question
// whether to go on answer from it.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "InstallerRun.h"
#include "SigningKeys.h"
#include "TestSupport.h"
#include "distro/Compatibility.h"
#include "product/SupportedList.h"
#include "ryvpal/fs/Ops.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using ryv::DistroId;
using ryv::test::InstallerCall;
using ryv::test::InstallerRun;
using ryv::test::readFile;
using ryv::test::TempDir;

// Comment lines starting with '#' and blank lines are skipped, blanks around each field are
// trimmed, and '-' leaves a bound unset; a version with no minor number reads as minor 0, so '11'
// becomes 11.0.
TEST(SupportedList, LinesAreReadAndRefusedByNumber) {
  std::string error;
  const auto list = ryv::parseSupportedList(
      "# distribution | oldest | newest | status\n\n"
      "Debian | 11 | 13 | supported\n"
      "  Red Hat|8.2|-|not tested  \n"
      "Arch Linux | - | - | not tested\n",
      error);
  ASSERT_TRUE(list) << error;
  ASSERT_EQ(3u, list->size());
  EXPECT_EQ(DistroId::Debian, (*list)[0].id);
  EXPECT_EQ("11.0", ryv::versionText(*(*list)[0].oldest));
  EXPECT_EQ("13.0", ryv::versionText(*(*list)[0].newest));
  EXPECT_TRUE((*list)[0].supported);
  // The indented line '  Red Hat|8.2|-|not tested  ' parses despite having no spaces around its
  // bars and trailing blanks.
  EXPECT_EQ(DistroId::RedHat, (*list)[1].id);
  EXPECT_EQ("8.2", ryv::versionText(*(*list)[1].oldest));
  EXPECT_FALSE((*list)[1].newest);
  EXPECT_FALSE((*list)[1].supported);
  // Arch Linux has '-' for both bounds, so neither is set.
  EXPECT_FALSE((*list)[2].oldest || (*list)[2].newest);
  // The header's one-line form reads back the same.
  const std::string line = ryv::supportedListLine(*list);
  EXPECT_EQ(
      "Debian | 11.0 | 13.0 | supported; Red Hat | 8.2 | - | not tested; Arch Linux | - | "
      "- | not tested",
      line);
  // Parsing the one-line form gives back an equal list, so the header carries every field.
  EXPECT_EQ(*list, ryv::supportedListFromLine(line));

  const struct {
    const char* text;
    const char* error;
  } refused[] = {
      {"Debian | 11 | 13\n", "line 1: it has 3 fields"},
      {"\nDebian 11 | 13 | - | supported\n", "line 2: 'Debian 11' is no distribution"},
      {"Debian | 11 | - | supported\nDebian | 12 | - | supported\n",
       "line 2: 'Debian' is listed twice"},
      {"Debian | eleven | - | supported\n", "line 1: 'eleven' is no version"},
      {"Debian | 1.2.3 | - | supported\n", "line 1: '1.2.3' is no version"},
      {"Debian | 13 | 11 | supported\n", "line 1: the newest version is older than the oldest"},
      {"Debian | 11 | 13 | yes\n", "line 1: 'yes' is neither 'supported' nor 'not tested'"},
      {"# nothing\n", "it names no distribution"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    EXPECT_FALSE(ryv::parseSupportedList(c.text, error));
    // Only the start is compared, so the error may go on; PackingRefusesAMalformedList shows such
    // a longer wording.
    EXPECT_THAT(error, ::testing::StartsWith(c.error));
  }
}

// The distributions of a product's own list and their ranges decide; one
// it does not name is not one the package is made for.
TEST(SupportedList, TheProductsListDecides) {
  std::string error;
  const auto list = ryv::parseSupportedList(
      "Debian | 11 | 13 | supported\nArch Linux | - | - | not tested\n", error);
  ASSERT_TRUE(list) << error;
  TempDir emptyRoot;
  // Debian 13.0 equals the newest bound and passes, so both bounds are inclusive; Arch Linux has
  // no bounds, so any version passes; Ubuntu is not in the list at all.
  const struct {
    DistroId id;
    std::uint64_t major, minor;
    const char* complaint;  // empty: none
  } cases[] = {
      {DistroId::Debian, 12, 4, ""},
      {DistroId::Debian, 13, 0, ""},
      {DistroId::Debian, 14, 0, "The newest supported version is 13.0 but you are using 14.0."},
      {DistroId::Debian, 10, 13, "The oldest supported version is 11.0 but you are using 10.13."},
      {DistroId::ArchLinux, 1, 0, ""},
      {DistroId::Ubuntu, 22, 4,
       "Ubuntu is none of the distributions this version of Product X is made for (see "
       "--supported)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    // The root is an empty directory, so the Distro reads none of this machine's files; its id and
    // version are then set by hand.
    ryv::Distro distro(emptyRoot.path(), "");
    distro.m_id = c.id;
    distro.m_major = c.major;
    distro.m_minor = c.minor;
    const std::string complaint =
        ryv::compatibilityComplaint(distro, "Product X", ryv::Language::English, *list);
    // A complaint is checked only for the named sentence, which may sit among other text.
    if (std::string(c.complaint).empty()) {
      EXPECT_EQ("", complaint);
    } else {
      EXPECT_THAT(complaint, HasSubstr(c.complaint));
    }
  }
}

class CarriedSupportedList : public ryv::test::SignedRoutineTest {
 protected:
  // The routine installer packed with the supported list `text` as `name`.
  static std::string packedWith(const TempDir& dir, const std::string& name,
                                const std::string& text) {
    // Writes the list to '<name>.list' in dir and packs the routine payload with it through
    // ryv-pack; the installer is dir/name.
    ryv::test::writeFile(dir / (name + ".list"), text);
    ryv::test::runTool({RYV_PACK, "--product", "zdm", "--version", "1", "--build-label", "l",
                        "--build-nr", "1", "--runtime", RYV_RUNTIME, "--supported",
                        dir / (name + ".list"), RYV_TEST_INSTALLER_ROUTINE_PAYLOAD_DIR,
                        dir / name});
    return dir / name;
  }
};

// Packed with a list that names this machine, an installation with
// standard input closed goes on without a question; with one that does not,
// it asks. --supported and --info --json answer from the list; a signed
// installer whose list was changed after signing is refused.
TEST_F(CarriedSupportedList, AnswersFromTheList) {
  const ryv::Distro& here = ryv::Distro::instance();
  if (here.m_id == DistroId::Unknown) GTEST_SKIP() << "an unrecognised distribution";
  // The lists below name this machine's distribution as displayName gives it in English.
  const std::string name = ryv::displayName(here.m_id, ryv::Language::English);
  const std::string major = std::to_string(here.m_major);
  TempDir dir;
  // 'fits' runs from this machine's major version to major.99, so any minor version of that major
  // lies inside; 'older' covers only versions 1 to 2, which the test expects this machine to be
  // outside.
  const std::string fits =
      packedWith(dir, "fits", name + " | " + major + " | " + major + ".99 | supported\n");
  const std::string older = packedWith(dir, "older", name + " | 1 | 2 | supported\n");
  for (const bool listed : {true, false}) {
    SCOPED_TRACE(listed ? "this machine listed" : "an older version listed");
    InstallerCall call;
    call.installer = "/bin/sh";
    // The shell closes standard input, then execs the installer named by $0 with the rest. With no
    // input the question cannot be answered, so an unlisted machine ends with code 2 after asking
    // it.
    call.arguments = {"-c", "exec 0<&- && exec \"$0\" \"$@\"", listed ? fits : older, "--tempdir",
                      dir / "unpacked"};
    const InstallerRun run = ryv::test::runInstaller(call);
    EXPECT_EQ(listed ? 0 : 2, run.code) << run.out << run.err;
    EXPECT_EQ(!listed, run.out.find("continue the installation anyway") != std::string::npos)
        << run.out;

    call.installer = listed ? fits : older;
    call.arguments = {"--info", "--json"};
    // The JSON of --info reports under supported.supported whether the machine is inside the list.
    const nlohmann::json info = nlohmann::json::parse(ryv::test::runInstaller(call).out);
    EXPECT_EQ(listed, info["supported"]["supported"]);
  }
  InstallerCall supported;
  supported.installer = fits;
  supported.arguments = {"--supported"};
  EXPECT_THAT(ryv::test::runInstaller(supported).out,
              HasSubstr("fully supported:\n\n- " + name + " versions " + major + " to " + major +
                        ".99\n\nThe following"));
  supported.arguments = {"--supported", "--json"};
  // The bounds come back with their minor number written out, major.0 for a bare major, and a
  // 'supported' status shows as official.
  EXPECT_EQ(nlohmann::json::parse("[{\"distribution\": \"" + name +
                                  "\", \"versions\": {\"oldest\": \"" + major +
                                  ".0\", \"newest\": \"" + major + ".99\"}, \"official\": true}]"),
            nlohmann::json::parse(ryv::test::runInstaller(supported).out));

  // Signed, then the list in the header changed: the signature no longer
  // holds for this installer.
  keys().sign(fits, dir / "signed");
  // Copies the ryv_header section out with ryv-pack --section, rewrites its
  // supported-distributions line with sed and puts it back with objcopy as 'changed'; the
  // signature stays the one made for 'signed'.
  ryv::test::runTool(
      {"sh", "-ec",
       "cd \"$1\"; \"$2\" --section ryv_header signed header\n"
       "sed -i 's/^supported-distributions .*/supported-distributions Arch Linux | - | - | "
       "supported/' header\n"
       "objcopy --update-section ryv_header=header signed changed",
       "sh", dir.path(), RYV_PACK});
  InstallerCall unpack;
  unpack.installer = dir / "changed";
  unpack.arguments = {"--batch", "-x", dir / "x", "--keyring", vendorKeyring()};
  const InstallerRun changed = ryv::test::runInstaller(unpack);
  // Checked against the vendor's keyring, the changed header fails with code 2 and nothing is
  // extracted to x.
  EXPECT_EQ(2, changed.code) << changed.out << changed.err;
  EXPECT_THAT(changed.out + changed.err, HasSubstr("made for another installer"));
  EXPECT_FALSE(ryv::fs::exists(dir / "x"));
}

// ryv-pack names the line of a list it refuses, and writes nothing.
TEST(SupportedList, PackingRefusesAMalformedList) {
  TempDir dir;
  ryv::test::writeFile(dir / "list", "Debian | 11 | 13 | supported\nDebain | 1 | 2 | supported\n");
  ryv::aux::ChildComm pack;
  pack.args = {RYV_PACK,     "--product",
               "zdm",        "--version",
               "1",          "--build-label",
               "l",          "--build-nr",
               "1",          "--runtime",
               RYV_RUNTIME,  "--supported",
               dir / "list", RYV_TEST_INSTALLER_ROUTINE_PAYLOAD_DIR,
               dir / "out"};
  // Empty standard input; pipe returns false because ryv-pack fails.
  const std::string none;
  std::string out, err;
  EXPECT_FALSE(pack.pipe(&none, &out, &err));
  EXPECT_EQ("ryv-pack: the supported list '" + dir / "list" +
                "' is refused: line 2: 'Debain' is no distribution the installer recognises\n",
            err);
  // A refused list leaves no output file behind.
  EXPECT_FALSE(ryv::fs::exists(dir / "out"));
}

}  // namespace
