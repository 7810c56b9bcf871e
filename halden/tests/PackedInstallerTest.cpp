// Installers as ryv-pack makes them: files cut short are named before
// anything else, the runtime alone says what it is, and the build values
// given to ryv-pack are the ones the installer reports.
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "EmbeddedArchive.h"
#include "InstallerRun.h"
#include "TestSupport.h"
#include "pack/PackError.h"
#include "pack/PayloadMembers.h"
#include "pack/TarStream.h"
#include "product/OwnPackage.h"
#include "product/PackageHeader.h"
#include "ryvpal/Errors.h"
#include "ryvpal/fs/Ops.h"

using ::testing::HasSubstr;

namespace {

using ryv::test::InstallerCall;
using ryv::test::readFile;
using ryv::test::runInstaller;
using ryv::test::TempDir;

std::string incompleteMessage(const std::string& file, std::size_t size, std::size_t needed) {
  return "The installer file '" + file + "' is incomplete: it has " + std::to_string(size) +
         " bytes, at least " + std::to_string(needed) + " are needed. Download it again.\n";
}

// `installer --version` in `lang`, with no catalogues given: a language the
// payload carries makes it read them from the payload.
ryv::test::InstallerRun versionRun(const std::string& installer, const char* lang) {
  InstallerCall call;
  call.installer = installer;
  call.lang = lang;
  call.buildCatalogues = false;
  call.arguments = {"--version"};
  return runInstaller(call);
}

// Where the section header of `name` lies in `bytes`, an ELF file.
std::size_t sectionHeaderAt(const std::string& bytes, const char* name) {
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  Elf64_Shdr names;
  std::memcpy(&names, bytes.data() + header.e_shoff + header.e_shstrndx * sizeof(Elf64_Shdr),
              sizeof names);
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section;
    const std::size_t at = header.e_shoff + i * sizeof section;
    std::memcpy(&section, bytes.data() + at, sizeof section);
    if (bytes.compare(names.sh_offset + section.sh_name, std::strlen(name) + 1,
                      std::string(name) + '\0') == 0)
      return at;
  }
  ADD_FAILURE() << "no section " << name;
  return 0;
}

// Where a section lies in `bytes`, an ELF file: {offset, size}.
std::pair<std::size_t, std::size_t> sectionPlace(const std::string& bytes, const char* name) {
  const std::size_t at = sectionHeaderAt(bytes, name);
  if (at == 0) return {0, 0};
  Elf64_Shdr section;
  std::memcpy(&section, bytes.data() + at, sizeof section);
  return {section.sh_offset, section.sh_size};
}

TEST(PackedInstaller, CutFileIsNamedBeforeAnythingElse) {
  const std::string whole = readFile(RYV_TEST_INSTALLER_ROUTINE);
  Elf64_Ehdr header;
  std::memcpy(&header, whole.data(), sizeof header);
  const std::size_t tableEnd = header.e_shoff + header.e_shnum * std::size_t{header.e_shentsize};
  const auto payload = sectionPlace(whole, ryv::kPayloadSection);
  const auto packageHeader = sectionPlace(whole, ryv::kHeaderSection);
  ASSERT_EQ(whole.size(), payload.first + payload.second) << "the payload does not end the file";

  const struct {
    const char* name;
    std::size_t size;
    std::size_t needed;
  } cuts[] = {
      {"one byte short", whole.size() - 1, whole.size()},
      {"inside the payload", payload.first + payload.second / 2, whole.size()},
      {"at the payload's start", payload.first, whole.size()},
      {"inside the section table", header.e_shoff + 100, tableEnd},
      {"inside the package header", packageHeader.first + 10, tableEnd},
  };
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.name);
    TempDir dir;
    InstallerCall call;
    call.installer = dir / "installer";
    ryv::test::writeFile(call.installer, whole.substr(0, cut.size), 0755);
    // German and an unpacking run: nothing of either happens.
    call.lang = "de_DE.UTF-8";
    call.buildCatalogues = false;
    call.arguments = {"--batch", "-x", dir / "unpacked"};
    const auto run = runInstaller(call);
    EXPECT_EQ(2, run.code);
    EXPECT_EQ(incompleteMessage(call.installer, cut.size, cut.needed), run.err);
    EXPECT_EQ("", run.out);
    EXPECT_FALSE(ryv::fs::exists(dir / "unpacked"));
  }
}

TEST(PackedInstaller, RuntimeWithoutProductSaysWhatItIs) {
  InstallerCall call;
  call.installer = RYV_RUNTIME;
  call.arguments = {"--info"};
  const auto run = runInstaller(call);
  EXPECT_EQ(2, run.code);
  EXPECT_EQ("'" + std::string(RYV_RUNTIME) +
                "' is the installer runtime without a product; ryv-pack packs a product onto it.\n",
            run.err);
  EXPECT_EQ("", run.out);
}

// Runs ryv-pack, with `env` as its whole environment when given; its
// standard error, empty when it succeeded.
std::string pack(std::vector<std::string> arguments, int* code = nullptr,
                 const std::vector<std::string>& env = {}) {
  ryv::aux::ChildComm tool;
  tool.args = {RYV_PACK};
  tool.env = env;
  tool.args.insert(tool.args.end(), arguments.begin(), arguments.end());
  const std::string none;
  std::string out, err;
  const bool ok = tool.pipe(&none, &out, &err);
  if (code) *code = tool.result().code();
  return ok ? "" : (err.empty() ? "failed" : err);
}

// A bill of materials is carried as given, in the section ryv_sbom, its
// digest in the package header; attaching a configuration keeps it (that
// signing keeps it shows in every check of the signed routine installer). ryv-pack refuses what is
// no CycloneDX or SPDX JSON, one larger than 16 MiB and what is no regular file (a FIFO without
// waiting for a writer), leaving no output.
TEST(PackedInstaller, BillOfMaterialsIsCarriedAsGiven) {
  TempDir dir;
  const std::string bom =
      "{\"bomFormat\":\"CycloneDX\",\"specVersion\":\"1.5\",\"components\":[{\"name\":\"a\"}]}\n";
  ryv::test::writeFile(dir / "bom.json", bom);
  const std::vector<std::string> packing = {"--product",     "zdm", "--version",  "1",
                                            "--build-label", "l",   "--build-nr", "1"};
  const auto packWith = [&](const std::string& sbom, const std::string& output, int* code) {
    std::vector<std::string> arguments = packing;
    arguments.insert(arguments.end(),
                     {"--sbom", sbom, RYV_TEST_INSTALLER_ROUTINE_PAYLOAD_DIR, output});
    return pack(arguments, code);
  };
  const std::string installer = dir / "installer";
  ASSERT_EQ("", packWith(dir / "bom.json", installer, nullptr));
  const auto [offset, size] = sectionPlace(readFile(installer), "ryv_sbom");
  EXPECT_EQ(bom, readFile(installer).substr(offset, size));
  const auto [headerAt, headerSize] = sectionPlace(readFile(installer), "ryv_header");
  ryv::PackageHeader header;
  ASSERT_TRUE(header.parse(readFile(installer).substr(headerAt, headerSize)));
  EXPECT_EQ(ryv::test::sha256(bom), header.sbomDigest);
  ryv::test::writeFile(dir / "site.cfg", "site = 1;\n");
  ASSERT_EQ("", pack({"--attach-config", dir / "site.cfg", installer}));
  const auto [keptAt, keptSize] = sectionPlace(readFile(installer), "ryv_sbom");
  EXPECT_EQ(bom, readFile(installer).substr(keptAt, keptSize));

  ryv::test::writeFile(dir / "not-json", "components: a, b\n");
  ryv::test::writeFile(dir / "other.json", "{\"name\":\"x\"}\n");
  // Read without waiting for a writer.
  ASSERT_EQ(0, ::mkfifo((dir / "fifo.json").c_str(), 0600));
  ryv::test::makeDir(dir / "dir.json");
  ryv::test::writeFile(dir / "large.json", "{\"bomFormat\":\"CycloneDX\",\"x\":\"" +
                                               std::string(16 << 20, 'x') + "\"}");
  const struct {
    const char* file;
    const char* says;
  } refused[] = {
      {"not-json", "' is refused: it is no JSON\n"},
      {"other.json", "' is refused: it is neither a CycloneDX nor an SPDX document\n"},
      {"large.json", "' is larger than 16777216 bytes\n"},
      {"missing.json", "' is no readable file\n"},
      {"fifo.json", "' is no readable file\n"},
      {"dir.json", "' is no readable file\n"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.file);
    int code = 0;
    EXPECT_EQ("ryv-pack: the bill of materials '" + dir / c.file + c.says,
              packWith(dir / c.file, dir / "refused", &code));
    EXPECT_EQ(1, code);
    EXPECT_FALSE(ryv::fs::exists(dir / "refused"));
  }
}

TEST(PackedInstaller, BuildValuesOfThePackingAreReported) {
  TempDir dir;
  const std::string installer = dir / "installer";
  ASSERT_EQ("", pack({"--product", "dut-xauth", "--version", "3.1.4", "--build-label",
                      "feature/x y", "--build-nr", "4711", "--runtime", RYV_RUNTIME,
                      RYV_TEST_INSTALLER_ROUTINE_PAYLOAD_DIR, installer}));
  InstallerCall call;
  call.installer = installer;
  call.arguments = {"--info"};
  auto run = runInstaller(call);
  EXPECT_EQ(0, run.code) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Product code name: dut-xauth\n"
                                 "Product full name: RYV Extended Login Add-On\n"
                                 "Product version: 3.1.4\n"
                                 "Target architecture: x86_64\n"
                                 "Target OS: linux\n"
                                 "Build type: release-speed\n"
                                 "Library type: shared\n"
                                 "Build label: feature/x y\n"
                                 "Build revision: 4711\n"));

  call.arguments = {"--info", "--json"};
  run = runInstaller(call);
  EXPECT_EQ(0, run.code) << run.err;
  const auto document = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << run.out;
  EXPECT_EQ("dut-xauth", document["package"]["code"]);
  EXPECT_EQ("3.1.4", document["package"]["version"]);
  EXPECT_EQ("feature/x y", document["package"]["build"]["build_label"]);
  EXPECT_EQ("4711", document["package"]["build"]["build_nr"]);
}

TEST(PackedInstaller, PackingRefusesWhatItCannotPack) {
  TempDir dir;
  ryv::test::makeDir(dir / "empty");
  const std::string payload = RYV_TEST_INSTALLER_ROUTINE_PAYLOAD_DIR;
  // Payloads the installer would refuse to unpack or run, beside the output's
  // directory, which must stay empty.
  TempDir trees;
  const auto routineWith = [&](const std::string& name, const std::string& script) {
    const std::string tree = trees / name;
    ryv::test::runTool({"cp", "-a", payload, tree});
    ryv::test::runTool({"sh", "-ec", script, "sh", tree});
    return tree;
  };
  const std::string beside = routineWith("beside", "mkdir \"$1/extra\"");
  const std::string i18nFile = routineWith("i18n-file", "echo x >\"$1/ryvinst/i18n\"");
  const std::string i18nLink =
      routineWith("i18n-link", "ln -s /usr/share/locale \"$1/ryvinst/i18n\"");
  const std::string linkInI18n = routineWith(
      "link-in-i18n", "mkdir -p \"$1/ryvinst/i18n\"; ln -s /etc \"$1/ryvinst/i18n/de\"");
  const std::string routineLink = routineWith(
      "routine-link", "cd \"$1/ryvinst/install\"; mv coreinstall real; ln -s real coreinstall");
  const std::string deepCatalogue =
      routineWith("deep-catalogue", "mkdir -p \"$1/ryvinst/i18n/x/1/2/3/4/5/6/7/8\"");
  const std::string longCatalogueName = routineWith(
      "long-catalogue-name", "mkdir -p \"$1/ryvinst/i18n/x\"; : >\"$1/ryvinst/i18n/x/" +
                                 std::string(242, 'n') + "\"");
  const std::string manyCatalogues = routineWith(
      "many-catalogues", "mkdir -p \"$1/ryvinst/i18n/x\"; cd \"$1/ryvinst/i18n/x\"; i=0; "
                         "while [ $i -lt 1024 ]; do : >$i; i=$((i + 1)); done");
  const struct {
    const char* name;
    std::string product, version, runtime, payload;
    std::string says;
  } cases[] = {
      {"unknown product", "ZDM", "1", RYV_RUNTIME, payload,
       "'ZDM' is no product code of the product table (kev, kevn, lom, pir, dut, dut-xauth, "
       "dutxa, zdm, nax)"},
      {"payload without a routine", "zdm", "1", RYV_RUNTIME, dir / "empty",
       "has no executable ryvinst/install/coreinstall"},
      {"packed installer as runtime", "zdm", "1", RYV_INSTALLER, payload,
       "is a packed installer, not the runtime"},
      {"empty version", "zdm", "", RYV_RUNTIME, payload, "--version must be given"},
      {"a program that is no runtime", "zdm", "1", "/bin/ls", payload,
       "'/bin/ls' is no ryv runtime: it carries no runtime note"},
      {"an entry beside ryvinst", "zdm", "1", RYV_RUNTIME, beside,
       "'" + beside + "' holds 'extra' beside ryvinst: the installer unpacks ryvinst alone"},
      {"catalogues in a file", "zdm", "1", RYV_RUNTIME, i18nFile,
       "'" + i18nFile + "/ryvinst/i18n' must be a directory, not a file or a link"},
      {"catalogues through a link", "zdm", "1", RYV_RUNTIME, i18nLink,
       "'" + i18nLink + "/ryvinst/i18n' must be a directory, not a file or a link"},
      {"a link among the catalogues", "zdm", "1", RYV_RUNTIME, linkInI18n,
       "'" + linkInI18n +
           "/ryvinst/i18n/de' is a link: the installer writes its catalogues as directories and "
           "files"},
      {"the routine through a link", "zdm", "1", RYV_RUNTIME, routineLink,
       "'" + routineLink + "/ryvinst/install/coreinstall' must be a file, not a link"},
      {"a catalogue member 9 levels deep", "zdm", "1", RYV_RUNTIME, deepCatalogue,
       "'" + deepCatalogue +
           "/ryvinst/i18n/x/1/2/3/4/5/6/7/8' lies more than 8 levels below "
           "ryvinst/i18n"},
      {"a catalogue member's name of 257 bytes", "zdm", "1", RYV_RUNTIME, longCatalogueName,
       "has a name in the archive longer than 256 bytes"},
      {"1025 members below ryvinst/i18n with the runtime's catalogues", "zdm", "1", RYV_RUNTIME,
       manyCatalogues,
       "'" + manyCatalogues +
           "' has more than 1024 members below ryvinst/i18n, with the runtime's catalogues"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int code = 0;
    EXPECT_THAT(pack({"--product", c.product, "--version", c.version, "--build-label", "l",
                      "--build-nr", "1", "--runtime", c.runtime, c.payload, dir / "out"},
                     &code),
                HasSubstr(c.says));
    EXPECT_EQ(1, code);
    EXPECT_FALSE(ryv::fs::exists(dir / "out"));
    const auto entries = std::filesystem::directory_iterator(dir.path());
    EXPECT_EQ(1, std::distance(std::filesystem::begin(entries), std::filesystem::end(entries)))
        << "a file was left beside the output";
  }
}

// The SDK of a build is a tree of its own: a copy packs with its own runtime
// and catalogues, and says which glibc the installer needs; a copy whose
// catalogues are a link that leads nowhere names the link.
TEST(PackedInstaller, CopiedSdkPacks) {
  TempDir dir;
  ryv::test::runTool({"cp", "-a", SDK_BIN_DIR "/..", dir / "sdk"});
  ryv::aux::ChildComm tool;
  tool.args = {dir / "sdk/bin/ryv-pack", "--product", "zdm",  "--version",
               "1",                      "--build-label", "l", "--build-nr",
               "1",                      RYV_TEST_INSTALLER_ROUTINE_PAYLOAD_DIR, dir / "installer"};
  const std::string none;
  std::string out, err;
  ASSERT_TRUE(tool.pipe(&none, &out, &err)) << err;
  EXPECT_THAT(out, ::testing::MatchesRegex("ryv-pack: '.*/installer' needs glibc 2\\.[0-9]+ or "
                                           "newer\n"));
  const auto run = versionRun(dir / "installer", "de_DE.UTF-8");
  EXPECT_EQ(0, run.code) << run.err;
  EXPECT_EQ("", run.err) << "the German catalogues are missing";

  ryv::test::runTool({"rm", "-rf", dir / "sdk/share/ryv/i18n"});
  ryv::test::makeLink(dir / "sdk/share/ryv/i18n", "../../../i18n");
  tool.args.back() = dir / "again";
  EXPECT_FALSE(tool.pipe(&none, &out, &err));
  EXPECT_EQ("ryv-pack: the catalogue directory '" + dir / "sdk/share/ryv/i18n" +
                "' is a link to '../../../i18n', which does not exist: copy the SDK with its "
                "catalogues\n",
            err);
  EXPECT_FALSE(ryv::fs::exists(dir / "again"));
}

// The runtime's note lies in its loaded image: a runtime stripped of
// everything strip can remove is still one, and packs into an installer
// that runs.
TEST(PackedInstaller, StrippedRuntimeStaysARuntime) {
  TempDir dir;
  const std::string runtime = ryv::test::copyOf(RYV_RUNTIME, dir, "runtime");
  ryv::test::runTool({"strip", "--strip-all", runtime});
  ASSERT_EQ(
      "", pack({"--product", "zdm", "--version", "2.10", "--build-label", "l", "--build-nr", "1",
                "--runtime", runtime, RYV_TEST_INSTALLER_ROUTINE_PAYLOAD_DIR, dir / "installer"}));
  InstallerCall call;
  call.installer = dir / "installer";
  call.arguments = {"--verify"};
  const auto run = runInstaller(call);
  EXPECT_EQ(0, run.code) << run.err;
  EXPECT_THAT(run.out, HasSubstr("succeeded"));
}

// Symbolic links are packed as links under their own names, with their
// targets as written, wherever they point: relative, absolute, dangling or
// looping; hard links stay hard links. Root's -x unpacks them as they were.
TEST(PackedInstaller, LinksArePackedAsWritten) {
  TempDir dir;
  const std::string payload = dir / "payload";
  ryv::test::runTool({"cp", "-a", RYV_TEST_INSTALLER_ROUTINE_PAYLOAD_DIR, payload});
  ryv::test::makeDir(payload + "/ryvinst/lib");
  ryv::test::writeFile(payload + "/ryvinst/lib/libfoo.so.1", "library");
  const struct {
    const char* name;
    const char* target;
  } links[] = {
      {"ryvinst/lib/libfoo.so", "libfoo.so.1"},
      {"ryvinst/lib/passwd", "/etc/passwd"},
      {"ryvinst/lib/dangling", "../missing"},
      {"ryvinst/lib/loop", "loop"},
  };
  for (const auto& link : links)
    ryv::test::makeLink(payload + "/" + link.name, link.target);
  // Two more names of the library: hard links stay hard links.
  for (const char* name : {"/ryvinst/lib/hard", "/ryvinst/zz-hard"})
    ASSERT_EQ(0, ::link((payload + "/ryvinst/lib/libfoo.so.1").c_str(), (payload + name).c_str()));
  const std::string installer = dir / "installer";
  ASSERT_EQ("", pack({"--product", "zdm", "--version", "1", "--build-label", "l", "--build-nr", "1",
                      "--runtime", RYV_RUNTIME, payload, installer}));
  InstallerCall call;
  call.installer = installer;
  call.arguments = {"--batch", "-x", dir / "unpacked"};
  const auto run = runInstaller(call);
  ASSERT_EQ(0, run.code) << run.err;
  for (const auto& link : links) {
    SCOPED_TRACE(link.name);
    std::error_code error;
    EXPECT_EQ(link.target,
              std::filesystem::read_symlink(dir / ("unpacked/" + std::string(link.name)), error)
                  .string());
    EXPECT_FALSE(error) << error.message();
  }
  EXPECT_EQ("library", readFile(dir / "unpacked/ryvinst/lib/libfoo.so.1"));
  struct stat first, second, third;
  ASSERT_EQ(0, ::stat((dir / "unpacked/ryvinst/lib/libfoo.so.1").c_str(), &first));
  ASSERT_EQ(0, ::stat((dir / "unpacked/ryvinst/lib/hard").c_str(), &second));
  ASSERT_EQ(0, ::stat((dir / "unpacked/ryvinst/zz-hard").c_str(), &third));
  EXPECT_EQ(first.st_ino, second.st_ino);
  EXPECT_EQ(first.st_ino, third.st_ino);
  EXPECT_EQ(3u, first.st_nlink);
}

// RYV_PACK_THREADS takes a whole number from 1 to four per usable core;
// anything else refuses the packing, saying so, before anything is made.
TEST(PackedInstaller, ThreadCountIsChecked) {
  TempDir dir;
  const std::vector<std::string> arguments = {"--product",
                                              "zdm",
                                              "--version",
                                              "1",
                                              "--build-label",
                                              "l",
                                              "--build-nr",
                                              "1",
                                              "--runtime",
                                              RYV_RUNTIME,
                                              RYV_TEST_INSTALLER_ROUTINE_PAYLOAD_DIR,
                                              dir / "out"};
  for (const char* threads : {"-1", "0", "two", "2x", "100000", ""}) {
    SCOPED_TRACE(threads);
    int code = 0;
    EXPECT_THAT(pack(arguments, &code, {std::string("RYV_PACK_THREADS=") + threads}),
                HasSubstr("RYV_PACK_THREADS must be a whole number from 1 to "));
    EXPECT_EQ(1, code);
    EXPECT_FALSE(ryv::fs::exists(dir / "out"));
  }
  EXPECT_EQ("", pack(arguments, nullptr, {"RYV_PACK_THREADS=1"}));
  EXPECT_TRUE(ryv::fs::exists(dir / "out"));
}

// An attachment is kept whole or refused: one beyond the 64 MiB that
// ryv-pack attaches is refused with its size, the installer unchanged.
TEST(PackedInstaller, OversizedAttachmentIsRefusedNotCut) {
  TempDir dir;
  const std::string installer = ryv::test::copyOf(RYV_INSTALLER, dir, "installer");
  const std::string before = readFile(installer);
  const std::string large = dir / "large.cfg";
  ryv::test::writeFile(large, "");
  ASSERT_EQ(0, ::truncate(large.c_str(), (64 << 20) + 1));
  for (const char* mode : {"--attach-config", "--attach-signature"}) {
    SCOPED_TRACE(mode);
    int code = 0;
    EXPECT_THAT(pack({mode, large, installer}, &code),
                HasSubstr("'" + large + "' is larger than 67108864 bytes"));
    EXPECT_EQ(1, code);
    EXPECT_EQ(before, readFile(installer));
  }
}

// A header that names no product of the line is a damaged file: the run
// ends with the plain message, in every mode, before anything else.
TEST(PackedInstaller, HeaderWithAnUnknownProductIsDamaged) {
  TempDir dir;
  std::string bytes = readFile(RYV_TEST_INSTALLER_ROUTINE);
  const auto [offset, size] = sectionPlace(bytes, "ryv_header");
  const std::size_t product = bytes.find("\nproduct zdm\n", offset);
  ASSERT_LT(product, offset + size);
  bytes.replace(product, 13, "\nproduct xyz\n");
  const std::string installer = dir / "installer";
  ryv::test::writeFile(installer, bytes, 0755);
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--info", "--json"}, {"--version"}, {"--batch"}}) {
    SCOPED_TRACE(arguments.front());
    InstallerCall call;
    call.installer = installer;
    call.arguments = arguments;
    const auto run = runInstaller(call);
    EXPECT_EQ(2, run.code);
    EXPECT_EQ(ryv::test::damagedFileLine(installer, "its package header cannot be read"), run.err);
    EXPECT_EQ("", run.out);
  }
}

// The catalogue pass reads the inflated stream up to the header's
// catalogue-end, which the header check bounds: a header asking for more
// than the limit is damage, and one at the limit costs no more than it,
// never the whole payload (here 384 MiB of zeros, a few hundred KiB packed).
// Peak memory of each run in German, where the catalogues are read.
TEST(PackedInstaller, CataloguePassStaysWithinItsLimit) {
  TempDir dir;
  ryv::test::runTool({"cp", "-a", RYV_TEST_INSTALLER_ROUTINE_PAYLOAD_DIR, dir / "payload"});
  ryv::test::runTool({"truncate", "-s", "384M", dir / "payload/ryvinst/zeros"});
  ASSERT_EQ("", pack({"--product", "zdm", "--version", "2.10", "--build-label", "l", "--build-nr",
                      "1", dir / "payload", dir / "packed"}));
  ryv::test::runTool({RYV_PACK, "--section", "ryv_header", dir / "packed", dir / "header"});
  const std::string text = readFile(dir / "header");
  const auto withCatalogueEnd = [&](const std::string& end) {
    const std::size_t at = text.find("catalogue-end ");
    return text.substr(0, at) + "catalogue-end " + end + text.substr(text.find('\n', at));
  };
  const std::string installer = dir / "installer";
  const struct {
    const char* name;
    std::string header;
    int code;
    std::string err;  // empty: not compared
  } cases[] = {
      {"the whole stream", withCatalogueEnd("18446744073709551615"), 2,
       ryv::test::damagedFileLine(installer, "its package header cannot be read")},
      {"beyond the limit", withCatalogueEnd(std::to_string(ryv::kMaxCatalogueEnd + 1)), 2,
       ryv::test::damagedFileLine(installer, "its package header cannot be read")},
      // Not the catalogues it records: the run stays in English.
      {"at the limit", withCatalogueEnd(std::to_string(ryv::kMaxCatalogueEnd)), 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ryv::test::writeFile(dir / "changed", c.header);
    ryv::test::runTool({"objcopy", "--update-section", "ryv_header=" + dir / "changed",
                        dir / "packed", installer});
    InstallerCall call;
    call.installer = "/usr/bin/time";
    call.arguments = {"-f", "%M", "-o", dir / "peak", installer, "--version"};
    call.lang = "de_DE.UTF-8";
    call.buildCatalogues = false;
    const auto run = runInstaller(call);
    EXPECT_EQ(c.code, run.code) << run.err;
    if (!c.err.empty()) {
      EXPECT_EQ(c.err, run.err);
    }
    const std::string peak = readFile(dir / "peak");
    EXPECT_EQ(std::string::npos, peak.find("signal")) << peak;
    const unsigned long kib = std::stoul(peak.substr(peak.rfind('\n', peak.size() - 2) + 1));
    EXPECT_LT(kib, 128u * 1024) << "peak resident memory in KiB";
  }
}

// The loaded image a signature binds is bounded by checked arithmetic: a
// segment whose size wraps round past 2^64 is damage, one that ends beyond
// the file a download cut short; neither binds a wrong or huge image.
TEST(PackedInstaller, LoadedImageBeyondTheFileIsRefused) {
  TempDir dir;
  const std::string whole = readFile(RYV_INSTALLER);
  Elf64_Ehdr header;
  std::memcpy(&header, whole.data(), sizeof header);
  std::size_t load = 0;
  Elf64_Phdr segment{};
  for (std::size_t i = 0; i < header.e_phnum && load == 0; ++i) {
    const std::size_t at = header.e_phoff + i * header.e_phentsize;
    std::memcpy(&segment, whole.data() + at, sizeof segment);
    if (segment.p_type == PT_LOAD && segment.p_offset > 0) load = at;
  }
  ASSERT_NE(0u, load) << "no loaded segment after the file's start";
  const std::string installer = dir / "installer";
  const struct {
    const char* name;
    std::uint64_t fileSize;  // p_filesz
    std::string message;
  } cases[] = {
      {"a size that wraps round", ~std::uint64_t{0},
       ryv::test::damagedFileLine(installer,
                                  "a loaded segment would end beyond any installer's size")},
      {"an end beyond the file", whole.size(),
       incompleteMessage(installer, whole.size(), segment.p_offset + whole.size())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = whole;
    std::memcpy(&bytes[load + offsetof(Elf64_Phdr, p_filesz)], &c.fileSize, sizeof c.fileSize);
    ryv::test::writeFile(installer, bytes, 0755);
    // The kernel refuses to start such a file; ryv-pack and the reader
    // refuse to read it.
    const ryv::OwnPackage package(installer);
    EXPECT_EQ(c.message, ryv::packageStateMessage(package, installer) + "\n");
    int code = 0;
    EXPECT_THAT(pack({"--statement", installer}, &code), HasSubstr("ryv-pack: '" + installer));
    EXPECT_EQ(1, code);
  }
}

// An installer whose table of section names stands after a packed section
// in the section table (as a tool that rewrites ELF files may order it) is
// attached to like any: the names' entry is found where it moved.
TEST(PackedInstaller, NamesTableAfterAPackedSectionIsKept) {
  TempDir dir;
  std::string bytes = readFile(RYV_INSTALLER);
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  const std::size_t names = header.e_shstrndx;
  ASSERT_LT(names + 1, header.e_shnum);
  // The entry after the names' table is a packed section: the two swap.
  char* const table = &bytes[header.e_shoff];
  std::swap_ranges(table + names * sizeof(Elf64_Shdr), table + (names + 1) * sizeof(Elf64_Shdr),
                   table + (names + 1) * sizeof(Elf64_Shdr));
  header.e_shstrndx = static_cast<Elf64_Half>(names + 1);
  std::memcpy(&bytes[0], &header, sizeof header);
  const std::string installer = dir / "installer";
  ryv::test::writeFile(installer, bytes, 0755);
  ryv::test::writeFile(dir / "zdm.cfg", "configured\n");
  ASSERT_EQ("", pack({"--attach-config", dir / "zdm.cfg", installer}));
  const std::string attached = readFile(installer);
  const auto [offset, size] = sectionPlace(attached, "ryv");
  EXPECT_EQ("configured\n", attached.substr(offset, size));
  InstallerCall call;
  call.installer = installer;
  call.arguments = {"--verify"};
  const auto run = runInstaller(call);
  EXPECT_EQ(0, run.code) << run.err;
}

// A packed section typed NOBITS has no contents in the file: the runtime
// calls the file damaged, in English and in a language whose catalogues it
// would read from the payload, also when the file ends inside the payload;
// ryv-pack refuses it too. Nothing ends with a signal.
TEST(PackedInstaller, SectionsWithoutContentsAreDamage) {
  TempDir dir;
  // The routine installer with a configuration and a signature section.
  const std::string carrying = ryv::test::copyOf(RYV_TEST_INSTALLER_ROUTINE, dir, "carrying");
  ryv::test::writeFile(dir / "site.cfg", "site = 1;\n");
  ryv::test::writeFile(dir / "signature", "statement and signature\n");
  pack({"--attach-config", dir / "site.cfg", carrying});
  pack({"--attach-signature", dir / "signature", carrying});
  const std::string whole = readFile(carrying);
  const std::size_t payload = sectionPlace(whole, "ryv_payload").first;
  const struct {
    const char* name;
    const char* section;
    std::size_t keep;  // bytes of the file kept
  } cases[] = {
      {"the header", "ryv_header", whole.size()},
      {"the configuration", "ryv", whole.size()},
      {"the signature", "ryv_signature", whole.size()},
      {"the payload", "ryv_payload", whole.size()},
      {"the payload, cut inside it", "ryv_payload", payload + 4000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = whole;
    const Elf64_Word nobits = SHT_NOBITS;
    std::memcpy(&bytes[sectionHeaderAt(bytes, c.section) + offsetof(Elf64_Shdr, sh_type)], &nobits,
                sizeof nobits);
    const std::string installer = dir / "installer";
    ryv::test::writeFile(installer, bytes.substr(0, c.keep), 0755);
    for (const char* lang : {"C", "de_DE.UTF-8"}) {
      SCOPED_TRACE(lang);
      const auto run = versionRun(installer, lang);
      EXPECT_EQ(2, run.code);
      EXPECT_EQ(ryv::test::damagedFileLine(installer, std::string("its section '") + c.section +
                                                          "' has no contents in the file"),
                run.err);
    }
    int code = 0;
    EXPECT_THAT(pack({"--statement", installer}, &code), HasSubstr("ryv-pack: '" + installer));
    EXPECT_EQ(1, code);
  }
}

// Tables no installer has make the file damaged, never a report or a
// signal, and a whole file is not called incomplete for sizes its garbage
// asks for. Each case changes the routine installer's ELF header or section
// table; the run in English and in German ends with exit code 2 and says
// what is damaged. Extended numbering (e_shnum 0, the count in the first
// entry) is read.
TEST(PackedInstaller, DamagedTablesAreNamed) {
  TempDir dir;
  const std::string whole = readFile(RYV_TEST_INSTALLER_ROUTINE);
  Elf64_Ehdr original;
  std::memcpy(&original, whole.data(), sizeof original);
  const std::size_t table = original.e_shoff;
  const std::size_t payloadEntry = sectionHeaderAt(whole, "ryv_payload");
  const std::size_t payloadIndex = (payloadEntry - table) / sizeof(Elf64_Shdr);
  const std::size_t headerEntry = sectionHeaderAt(whole, "ryv_header");
  const std::size_t headerIndex = (headerEntry - table) / sizeof(Elf64_Shdr);
  const auto headerPlace = sectionPlace(whole, "ryv_header");
  // Changes the ELF header, or a section header at `at`.
  using Change = std::function<void(Elf64_Ehdr&, std::string&)>;
  const auto sectionField = [](std::size_t at, std::size_t field, auto value) {
    return [=](Elf64_Ehdr&, std::string& bytes) {
      std::memcpy(&bytes[at + field], &value, sizeof value);
    };
  };
  const struct {
    const char* name;
    Change change;
    std::string damage;  // empty: the file runs
  } cases[] = {
      {"one section", [](Elf64_Ehdr& h, std::string&) { h.e_shnum = 1; },
       "its section table holds no sections"},
      {"no sections, extended", [](Elf64_Ehdr& h, std::string&) { h.e_shnum = 0; },
       "its section table holds no sections"},
      {"the count in the first entry",
       [&](Elf64_Ehdr& h, std::string& bytes) {
         const std::uint64_t count = h.e_shnum;
         h.e_shnum = 0;
         std::memcpy(&bytes[table + offsetof(Elf64_Shdr, sh_size)], &count, sizeof count);
       },
       ""},
      {"a names' index beyond the table",
       [](Elf64_Ehdr& h, std::string&) { h.e_shstrndx = static_cast<Elf64_Half>(h.e_shnum + 5); },
       "its table of section names cannot be found"},
      {"names that are no string table",
       sectionField(table + original.e_shstrndx * sizeof(Elf64_Shdr), offsetof(Elf64_Shdr, sh_type),
                    Elf64_Word{SHT_PROGBITS}),
       "its table of section names cannot be found"},
      {"names flagged compressed",
       sectionField(table + original.e_shstrndx * sizeof(Elf64_Shdr),
                    offsetof(Elf64_Shdr, sh_flags), Elf64_Xword{SHF_COMPRESSED}),
       "its table of section names cannot be found"},
      {"a name beyond the names",
       sectionField(payloadEntry, offsetof(Elf64_Shdr, sh_name), Elf64_Word{0x7fffffff}),
       "a section's name lies outside the table of names"},
      {"short section entries", [](Elf64_Ehdr& h, std::string&) { h.e_shentsize = 32; },
       "its section table has entries of 32 bytes"},
      {"a table far beyond the file",
       [](Elf64_Ehdr& h, std::string&) { h.e_shoff = std::uint64_t{1} << 62; },
       "its section table would end beyond any installer's size"},
      {"a section far beyond the file",
       sectionField(payloadEntry, offsetof(Elf64_Shdr, sh_offset), std::uint64_t{1} << 62),
       "section " + std::to_string(payloadIndex) + " would end beyond any installer's size"},
      {"two sections that overlap",
       sectionField(payloadEntry, offsetof(Elf64_Shdr, sh_offset), headerPlace.first + 1),
       "section " + std::to_string(headerIndex) + " and section " + std::to_string(payloadIndex) +
           " overlap"},
      {"a section over the section table",
       sectionField(headerEntry, offsetof(Elf64_Shdr, sh_offset), table),
       "the section table and section " + std::to_string(headerIndex) + " overlap"},
      {"a section over the ELF header",
       sectionField(headerEntry, offsetof(Elf64_Shdr, sh_offset), std::uint64_t{16}),
       "the ELF header and section " + std::to_string(headerIndex) + " overlap"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = whole;
    Elf64_Ehdr header = original;
    c.change(header, bytes);
    std::memcpy(&bytes[0], &header, sizeof header);
    const std::string installer = dir / "installer";
    ryv::test::writeFile(installer, bytes, 0755);
    for (const char* lang : {"C", "de_DE.UTF-8"}) {
      SCOPED_TRACE(lang);
      const auto run = versionRun(installer, lang);
      if (c.damage.empty()) {
        EXPECT_EQ(0, run.code) << run.err;
        continue;
      }
      EXPECT_EQ(2, run.code);
      EXPECT_EQ(ryv::test::damagedFileLine(installer, c.damage), run.err);
      EXPECT_EQ("", run.out);
    }
  }
}

// A file that changes between its listing and the end of its reading (it
// grows, or is rewritten) refuses the packing, naming it: the archive would
// hold an old size or a mix.
TEST(PackedInstaller, FileChangedWhilePackedIsRefused) {
  const struct {
    const char* name;
    std::size_t readFirst;  // bytes of the stream read before the change
  } cases[] = {
      {"grown before it is read", 0},
      {"grown while it is read", 1 << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string payload = dir / "payload";
    ryv::test::runTool({"cp", "-a", RYV_TEST_INSTALLER_ROUTINE_PAYLOAD_DIR, payload});
    // The last member of the stream, and far larger than what comes before.
    const std::string data = payload + "/ryvinst/zzz-data";
    ryv::test::writeFile(data, std::string(4 << 20, 'd'));
    ryv::TarStream stream(ryv::payloadMembers(payload, RYV_BUILD_I18N_DIR));
    std::vector<unsigned char> buffer(c.readFirst);
    ASSERT_EQ(c.readFirst, stream.read(buffer.data(), buffer.size()));
    std::ofstream(data, std::ios::app) << "more";
    try {
      buffer.resize(1 << 20);
      while (stream.read(buffer.data(), buffer.size()) > 0) {
      }
      ADD_FAILURE() << "packed without a word";
    } catch (const ryv::PackError& e) {
      EXPECT_EQ("'" + data + "' changed while it was packed; pack it again", e.message());
    }
  }
}

// The bound of an installer packed before the stream's length was
// recorded covers what tar adds to long names: a payload of 30 files whose
// paths take 250 characters packs to a longer stream than their contents
// and a block each, and still within the bound.
TEST(PackageHeader, OlderBoundCoversLongNames) {
  TempDir dir;
  ryv::test::runTool({"cp", "-a", RYV_TEST_INSTALLER_ROUTINE_PAYLOAD_DIR, dir / "payload"});
  std::string deep = dir / "payload/ryvinst/share";
  ryv::test::makeDir(deep);
  for (int i = 0; i < 30; ++i)
    ryv::test::writeFile(deep + "/" + std::string(200, 'n') + std::to_string(1000 + i), "x");
  const std::string installer = dir / "installer";
  ASSERT_EQ("", pack({"--product", "zdm", "--version", "1", "--build-label", "l", "--build-nr",
                      "1", dir / "payload", installer}));
  const auto [headerAt, headerSize] = sectionPlace(readFile(installer), "ryv_header");
  ryv::PackageHeader header;
  ASSERT_TRUE(header.parse(readFile(installer).substr(headerAt, headerSize)));
  ASSERT_TRUE(header.tarBytes);
  const std::uint64_t stream = *header.tarBytes;
  EXPECT_GT(stream, header.unpackedBytes + 1024 * (header.unpackedEntries + 2));
  header.tarBytes.reset();
  EXPECT_LE(stream, header.streamBound());
}

TEST(PackageHeader, TextReadsBack) {
  ryv::PackageHeader header;
  header.product = "zdm";
  header.build = ryv::runtimeBuild("2.10", "release/zdm-210", "rev25694");
  header.payloadDigest = std::string(64, 'a');
  header.catalogueEnd = 83968;
  header.catalogueDigest = std::string(64, 'b');
  header.catalogueLanguages = "de:fr";
  header.unpackedBytes = 90021;
  header.unpackedEntries = 27;
  header.unpackedSpace = {1, 2, 3, 4, 5, 6, 7, 8};
  header.tarBytes = 120000;
  ryv::PackageHeader read;
  ASSERT_TRUE(read.parse(header.text()));
  EXPECT_EQ(header.text(), read.text());
  EXPECT_EQ(120000u, read.streamBound());
  // Without the stream's length, as installers packed before it was
  // recorded: the bound covers tar's records for every member.
  header.tarBytes.reset();
  ASSERT_TRUE(read.parse(header.text()));
  EXPECT_FALSE(read.tarBytes);
  EXPECT_EQ(90021u + 27 * 11263 + 11264, read.streamBound());
  const std::string older = header.text();
  header.tarBytes = 120000;

  const std::string text = header.text();
  const struct {
    const char* name;
    std::string text;
  } damaged[] = {
      {"another form", "RYV package header 2" + text.substr(text.find('\n'))},
      {"a field twice", text + "product zdm\n"},
      {"a field missing", text.substr(0, text.find("build-nr")) + text.substr(text.find("arch"))},
      {"a short digest", text.substr(0, text.find("payload-sha256")) + "payload-sha256 abc\n" +
                             text.substr(text.find("catalogue-end"))},
      // Digests are compared as text, as sha256sum writes them.
      {"an upper-case digest", text.substr(0, text.find("payload-sha256")) + "payload-sha256 " +
                                   std::string(64, 'A') + "\n" +
                                   text.substr(text.find("catalogue-end"))},
      {"an upper-case bill of materials' digest",
       text + "sbom-sha256 " + std::string(64, 'C') + "\n"},
      {"a number with a sign", text.substr(0, text.find("unpacked-bytes")) + "unpacked-bytes -1\n" +
                                   text.substr(text.find("unpacked-entries"))},
      {"seven spaces",
       text.substr(0, text.find("unpacked-space")) + "unpacked-space 1 2 3 4 5 6 7\n"},
      {"nine spaces",
       text.substr(0, text.find("unpacked-space")) + "unpacked-space 1 2 3 4 5 6 7 8 9\n"},
      {"an empty version",
       text.substr(0, text.find("version")) + "version\n" + text.substr(text.find("build-label"))},
      {"an unknown product",
       "RYV package header 1\nproduct xyz" + text.substr(text.find('\n', text.find("product")))},
      {"catalogues beyond the stream", text.substr(0, text.find("catalogue-end")) +
                                           "catalogue-end 120001\n" +
                                           text.substr(text.find("catalogue-sha256"))},
      // 90021 bytes of contents and 27 members: at most 405386 in older headers.
      {"catalogues beyond the stream of an older header",
       older.substr(0, older.find("catalogue-end")) + "catalogue-end 405387\n" +
           older.substr(older.find("catalogue-sha256"))},
      {"a stream shorter than its contents",
       text.substr(0, text.find("tar-bytes")) + "tar-bytes 90020\n"},
      {"a stream longer than tar makes its members",
       text.substr(0, text.find("tar-bytes")) + "tar-bytes 405387\n"},
      {"the whole stream as catalogues", text.substr(0, text.find("catalogue-end")) +
                                             "catalogue-end 18446744073709551615\n" +
                                             text.substr(text.find("catalogue-sha256"))},
  };
  for (const auto& c : damaged) {
    SCOPED_TRACE(c.name);
    ryv::PackageHeader header;
    EXPECT_FALSE(header.parse(c.text));
  }
}

}  // namespace
