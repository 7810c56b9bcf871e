/*
 * Checks Product: how a product code maps to a type and names, how a group is loaded from the
 * global configuration file, how a product prints, and how it writes a plain settings file. The
 * global file's path is the static Product::m_global_cfg, and GlobalCfgGuard swaps it for each
 * test. Constructing a Product already reads its group, so the constructor and load() can each
 * warn or throw. setBuildInfo() supplies build values that a later load() only overwrites for keys
 * the group holds.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <sstream>
#include <string>

#include "ExpectRaised.h"
#include "TestSupport.h"
#include "product/Product.h"
#include "ryvpal/Errors.h"

using ::testing::EndsWith;

namespace ryv {
namespace {

using test::TempDir;

// Points the global product configuration file at `path` for a scope.
class GlobalCfgGuard {
 public:
  // Saves the previous path so the destructor can put it back, keeping one test's global file from
  // reaching the next. Copying is deleted, so each saved path is restored exactly once.
  explicit GlobalCfgGuard(const std::string& path) : previous_(Product::m_global_cfg) {
    Product::m_global_cfg = path;
  }
  ~GlobalCfgGuard() { Product::m_global_cfg = previous_; }
  GlobalCfgGuard(const GlobalCfgGuard&) = delete;
  GlobalCfgGuard& operator=(const GlobalCfgGuard&) = delete;

 private:
  std::string previous_;
};

// Aggregate order is arch, os, build type, build label, library type, version, revision; the
// WritePlain and PrintedForm expectations read the fields back in that order.
BuildInfo packagedBuild() {
  return {"x86_64", "linux", "release-speed", "release/zdm-210", "shared", "2.10", "rev25694"};
}

std::string printed(const Product& product) {
  std::ostringstream out;
  out << product;
  return out.str();
}

// The lom group comes first and has its own arch "aarch64", so zdm only gets "x86_64" if load
// picks its group by name. The unknown "other = 7" must not stop the load.
const char* const kTwoProducts =
    "lom = {\n"
    "  root = \"/opt/lom\";\n"
    "  group = \"lomadm\";\n"
    "  arch = \"aarch64\";\n"
    "};\n"
    "zdm = {\n"
    "  version_nr = \"2.9\";\n"
    "  root = \"/opt/ryv/zdm\";\n"
    "  arch = \"x86_64\";\n"
    "  os = \"linux\";\n"
    "  build_type = \"release-speed\";\n"
    "  build_label = \"release/zdm-209\";\n"
    "  lib_type = \"shared\";\n"
    "  build_nr = \"rev25000\";\n"
    "  group = \"zdmadm\";\n"
    "  other = 7;\n"
    "};\n";

// "kev"/"kevn" and "dut-xauth"/"dutxa" are two codes for one product. Each pair gives one code
// name, which is the first form, and one section name, which is the short form. The enum values
// are pinned too: Zdm is 5 and Invalid is 7.
TEST(ProductTable, EveryAcceptedCode) {
  TempDir dir;
  // A path with no file behind it, so the names come only from the built-in table and never from
  // this machine's configuration.
  GlobalCfgGuard global(dir / "missing.info");
  struct {
    const char* code;
    ProductType type;
    const char* codeName;
    const char* section;
    const char* fullName;
  } cases[] = {
      {"kev", ProductType::Kev, "kev", "kevn", "RYV Veltor Client"},
      {"kevn", ProductType::Kev, "kev", "kevn", "RYV Veltor Client"},
      {"lom", ProductType::Lom, "lom", "lom", "RYV Veltor Gateway Server"},
      {"pir", ProductType::Pir, "pir", "pir", "RYV Veltor Standby Server"},
      {"dut", ProductType::Dut, "dut", "dut", "RYV Veltor Console Server"},
      {"dut-xauth", ProductType::DutXauth, "dut-xauth", "dutxa", "RYV Extended Login Add-On"},
      {"dutxa", ProductType::DutXauth, "dut-xauth", "dutxa", "RYV Extended Login Add-On"},
      {"zdm", ProductType::Zdm, "zdm", "zdm", "RYV Trusted Zone Probe Server"},
      {"nax", ProductType::Nax, "nax", "nax", "RYV Veltor Relay Server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const Product product(c.code);
    EXPECT_EQ(c.type, product.type());
    EXPECT_EQ(c.codeName, product.codeName());
    EXPECT_EQ(c.section, product.sectionName());
    EXPECT_EQ(c.fullName, product.fullName());
    EXPECT_STREQ("ryv", product.vendorPrefix());
  }
  EXPECT_EQ(5u, static_cast<std::uint32_t>(ProductType::Zdm));
  EXPECT_EQ(7u, static_cast<std::uint32_t>(ProductType::Invalid));
}

// Codes must match exactly: upper case, a trailing space, an underscore or an extra letter is
// rejected. The code follows the colon with no space, so for "" the message ends at the colon.
// EndsWith checks that what() puts nothing after the message.
TEST(ProductTable, RejectsUnknownCodes) {
  TempDir dir;
  GlobalCfgGuard global(dir / "missing.info");
  for (const char* code : {"ZDM", "", "zdm ", "dut_xauth", "kevnn"}) {
    SCOPED_TRACE(code);
    ryv::test::expectRaised<DynError>(
        [&] { Product product(code); },
        [&](const DynError& e) {
          EXPECT_EQ(std::string("Invalid product code name:") + code, e.message());
          EXPECT_STREQ("Product", e.function());
          const std::string text = e.what();
          const std::string tail = std::string("\n\nInvalid product code name:") + code;
          EXPECT_THAT(text, EndsWith(tail)) << "no category line";
        });
  }
}

// With no file, load() returns false and writes nothing to stderr. The type still comes from the
// code, and every text field stays empty.
TEST(Product, MissingGlobalFileLeavesTheRecordEmpty) {
  TempDir dir;
  GlobalCfgGuard global(dir / "missing.info");
  test::StderrCapture err;
  Product product("zdm");
  EXPECT_FALSE(product.load());
  EXPECT_EQ("", err.finish());
  EXPECT_EQ(ProductType::Zdm, product.type());
  EXPECT_EQ("", product.root());
  EXPECT_EQ("", product.group());
  const BuildInfo& build = product.buildInfo();
  for (const std::string* field : {&build.arch, &build.os, &build.buildType, &build.buildLabel,
                                   &build.libType, &build.versionNr, &build.buildNr})
    EXPECT_EQ("", *field);
}

// No load() call before these checks: the constructor has already read the zdm group.
TEST(Product, LoadTakesOnlyItsOwnGroup) {
  TempDir dir;
  test::writeFile(dir / "ryv.info", kTwoProducts);
  GlobalCfgGuard global(dir / "ryv.info");
  Product product("zdm");
  EXPECT_EQ("/opt/ryv/zdm", product.root());
  EXPECT_EQ("zdmadm", product.group());
  const BuildInfo& build = product.buildInfo();
  EXPECT_EQ("x86_64", build.arch);
  EXPECT_EQ("linux", build.os);
  EXPECT_EQ("release-speed", build.buildType);
  EXPECT_EQ("release/zdm-209", build.buildLabel);
  EXPECT_EQ("shared", build.libType);
  EXPECT_EQ("2.9", build.versionNr);
  EXPECT_EQ("rev25000", build.buildNr);

  // Settings the group lacks keep their values.
  test::writeFile(dir / "ryv.info", "zdm = { root = \"/srv/zdm\"; os = \"Linux\"; };\n");
  // The new group has only root and os. After load(), group "zdmadm" is left over from the
  // constructor's read, os becomes "Linux", and arch and buildNr keep the values set here.
  product.setBuildInfo(packagedBuild());
  EXPECT_TRUE(product.load());
  EXPECT_EQ("/srv/zdm", product.root());
  EXPECT_EQ("zdmadm", product.group());
  BuildInfo expected = packagedBuild();
  expected.os = "Linux";
  EXPECT_EQ(expected.os, product.buildInfo().os);
  EXPECT_EQ(expected.arch, product.buildInfo().arch);
  EXPECT_EQ(expected.buildNr, product.buildInfo().buildNr);

  // The file has no nax group, so root stays empty and no error is raised.
  const Product other("nax");
  EXPECT_EQ("", other.root()) << "no group for nax";
}

// Three cases: a group with every key but root, a root that is a number, and a zdm entry that is a
// string rather than a group. In each case nothing is taken, not even a group that is present, and
// the warning is printed once per read.
TEST(Product, GroupWithoutUsableRootIsWarnedAbout) {
  TempDir dir;
  GlobalCfgGuard global(dir / "ryv.info");
  const char* const files[] = {
      "zdm = { arch = \"x86_64\"; os = \"linux\"; build_type = \"release\"; build_label = \"l\";\n"
      "        lib_type = \"shared\"; version_nr = \"2.10\"; build_nr = \"r1\";\n"
      "        group = \"zdmadm\"; };\n",
      "zdm = { root = 5; group = \"zdmadm\"; };\n",
      "zdm = \"/opt/zdm\";\n",
  };
  for (const char* file : files) {
    SCOPED_TRACE(file);
    test::writeFile(dir / "ryv.info", file);
    test::StderrCapture err;
    Product product("zdm");
    EXPECT_FALSE(product.load());
    EXPECT_EQ(
        "Strange product section in global configuration file. Missing root setting.\n"
        "Strange product section in global configuration file. Missing root setting.\n",
        err.finish())
        << "once from the constructor, once from load";
    EXPECT_EQ("", product.root());
    EXPECT_EQ("", product.group());
    EXPECT_EQ("", product.buildInfo().arch);
  }
}

// A FIFO in the place of the global file counts as no file: the product
// loads without waiting for a writer.
TEST(Product, GlobalFileThatIsAFifoCountsAsAbsent) {
  // A FIFO cannot be read until a writer opens it, so this checks that the product skips such a
  // file instead of blocking.
  TempDir dir;
  const std::string fifo = dir / "ryv.info";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
  GlobalCfgGuard global(fifo);
  // Run on its own thread so that a hang can be bounded by the timeout below.
  auto load = std::async(std::launch::async, [] { return Product("zdm").fullName(); });
  if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Opening the write end lets a reader stuck on the FIFO go on, and closing it gives that
    // reader end-of-file, so get() below cannot hang.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer != -1) ::close(writer);
    ADD_FAILURE() << "blocked on the FIFO";
  }
  EXPECT_EQ("RYV Trusted Zone Probe Server", load.get());
}

// "group = ;" is on the file's third line, so the message ends with "<path>:3 - syntax error". It
// is reported from openConfig, and what() adds the category sentence in front of it.
TEST(Product, SyntaxErrorRaisesConfigError) {
  TempDir dir;
  const std::string path = dir / "ryv.info";
  test::writeFile(path, "zdm = {\n  root = \"/opt/zdm\";\n  group = ;\n};\n");
  GlobalCfgGuard global(path);
  const std::string expected = "The global product configuration file '" + path +
                               "' contains errors:\n" + path + ":3 - syntax error";
  ryv::test::expectRaised<ConfigError>(
      [&] { Product product("zdm"); },
      [&](const ConfigError& e) {
        EXPECT_EQ(expected, e.message());
        EXPECT_STREQ("openConfig", e.function());
        EXPECT_NE(std::string(e.what()).find("\n\nConfig Error error occured. " + expected),
                  std::string::npos)
            << e.what();
      });
}

// The version, build label and revision lines appear only when they are non-empty; for example,
// "bare" drops those three lines and keeps the other four. The group line appears only when the
// file has a usable group.
TEST(Product, PrintedForm) {
  TempDir dir;
  GlobalCfgGuard global(dir / "ryv.info");
  const std::string names =
      "Product code name: zdm\nProduct full name: RYV Trusted Zone Probe Server\n";
  const std::string packaged = names +
                               "Product version: 2.10\n"
                               "Target architecture: x86_64\n"
                               "Target OS: linux\n"
                               "Build type: release-speed\n"
                               "Library type: shared\n"
                               "Build label: release/zdm-210\n"
                               "Build revision: rev25694";
  BuildInfo bare = packagedBuild();
  bare.versionNr = bare.buildLabel = bare.buildNr = "";
  const std::string bareText = names +
                               "Target architecture: x86_64\n"
                               "Target OS: linux\n"
                               "Build type: release-speed\n"
                               "Library type: shared";
  struct {
    const char* name;
    const char* globalFile;
    BuildInfo build;
    std::string expected;
  } cases[] = {
      {"nothing known", "", BuildInfo{}, names},
      {"group only", "zdm = { root = \"/opt/zdm\"; group = \"zdmadm\"; };", BuildInfo{},
       names + "\nGroup Account: zdmadm"},
      {"packaged build", "", packagedBuild(), packaged},
      {"packaged build and group", "zdm = { root = \"/opt/zdm\"; group = \"zdmadm\"; };",
       packagedBuild(), packaged + "\nGroup Account: zdmadm"},
      {"no version, label or revision", "", bare, bareText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Writing "" leaves an empty but present file, which yields no group and no warning.
    test::writeFile(dir / "ryv.info", c.globalFile);
    Product product("zdm");
    product.setBuildInfo(c.build);
    EXPECT_EQ(c.expected, printed(product));
  }
}

// The output starts with an empty line and lists keys in alphabetical order. With no build values
// only "product zdm" is written, and empty values are left out.
TEST(Product, WritePlain) {
  TempDir dir;
  GlobalCfgGuard global(dir / "missing.info");
  Product product("zdm");
  const std::string path = dir / "plain.info";
  product.writePlain(path);
  EXPECT_EQ("\nproduct zdm\n", test::readFile(path)) << "no build information";

  // The file is written once, into a directory just unpacked.
  EXPECT_THROW(product.writePlain(path), FsError);
  ::unlink(path.c_str());
  product.setBuildInfo(packagedBuild());
  product.writePlain(path);
  EXPECT_EQ(
      "\n"
      "arch x86_64\n"
      "build_label release/zdm-210\n"
      "build_nr rev25694\n"
      "build_type release-speed\n"
      "lib_type shared\n"
      "os linux\n"
      "product zdm\n"
      "version_nr 2.10\n",
      test::readFile(path));

  BuildInfo bare = packagedBuild();
  bare.buildLabel = bare.buildNr = "";
  product.setBuildInfo(bare);
  ::unlink(path.c_str());
  product.writePlain(path);
  EXPECT_EQ(
      "\narch x86_64\nbuild_type release-speed\nlib_type shared\nos linux\nproduct zdm\n"
      "version_nr 2.10\n",
      test::readFile(path));
}

// An os value with a newline would put a second line "root /" into the plain file. writePlain
// throws UsageError before creating the file, so readFile returns its "<missing>" text.
TEST(Product, WritePlainRefusesValuesThatWouldAddSettings) {
  TempDir dir;
  test::writeFile(dir / "ryv.info",
                  "zdm = { root = \"/opt/zdm\"; arch = \"x86_64\"; os = \"linux\\nroot /\"; };\n");
  GlobalCfgGuard global(dir / "ryv.info");
  const Product product("zdm");
  ASSERT_EQ("linux\nroot /", product.buildInfo().os);
  EXPECT_THROW(product.writePlain(dir / "plain.info"), UsageError);
  EXPECT_EQ("<missing>", test::readFile(dir / "plain.info")) << "nothing half written";
}

}  // namespace
}  // namespace ryv
