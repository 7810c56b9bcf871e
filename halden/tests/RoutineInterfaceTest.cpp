// The SDK README's section on writing the installation routine names every
// switch the installer passes to the routine and every key it writes into
// ryv.info: a product team can write a routine from the README alone.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InstallerRun.h"
#include "TestSupport.h"
#include "app/options/InstallerOptions.h"
#include "ryvpal/Strings.h"

namespace {

using ryv::test::readFile;
using ryv::test::TempDir;

// The README's section "Writing the installation routine".
std::string routineSection() {
  const std::string readme = readFile(RYV_SDK_README);
  const std::size_t start = readme.find("\n## Writing the installation routine\n");
  if (start == std::string::npos) return "";
  return readme.substr(start, readme.find("\n## ", start + 1) - start);
}

TEST(RoutineInterface, TheReadmeNamesEverySwitchAndKey) {
  const std::string section = routineSection();
  ASSERT_FALSE(section.empty()) << "no section \"Writing the installation routine\"";

  ryv::InstallerOptions options;
  options.batch = options.nobackup = options.verbose = options.compatibility = options.relaxed =
      options.checkCompatible = true;
  options.dir = "/opt/x";
  options.user = "anna";
  options.group = "staff";
  std::vector<std::string> switches;
  for (const std::string& word : options.routineSwitches()) {
    if (word.rfind("--", 0) == 0) switches.push_back(word);
  }
  EXPECT_EQ(9u, switches.size());
  for (const std::string& word : switches) {
    SCOPED_TRACE(word);
    EXPECT_THAT(section, ::testing::HasSubstr("`" + word));
  }

  // The keys of a real run's ryv.info, an attached configuration included.
  TempDir dir;
  const std::string installer = ryv::test::copyOf(RYV_INSTALLER, dir, "installer");
  ryv::test::writeFile(dir / "site.cfg", "x 1\n");
  ryv::test::runTool({SDK_BIN_DIR "/attach-config", installer, dir / "site.cfg"});
  ryv::test::InstallerCall call;
  call.installer = installer;
  call.arguments = {"--batch", "-x", dir / "x"};
  ASSERT_EQ(0, ryv::test::runInstaller(call).code);
  std::vector<std::string> lines;
  ryv::split(readFile(dir / "x/ryvinst/install/ryv.info"), '\n', lines);
  EXPECT_EQ(9u, lines.size());
  for (const std::string& line : lines) {
    const std::string key = line.substr(0, line.find(' '));
    SCOPED_TRACE(key);
    EXPECT_THAT(section, ::testing::HasSubstr("`" + key + "`"));
  }
}

}  // namespace
