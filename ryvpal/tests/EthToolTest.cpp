/*
 * Tests EthTool, which runs an external ethtool binary to read (-k) and set (-K) the offload
 * features of a network interface. The tool's path lives in the static m_ethtool, filled by
 * lookUpTool from a search path, and EthToolGuard restores it after tests that change it. Feature
 * output is parsed line by line into a name and flag bits, and long names are mapped to short ones
 * for setting. The tool runs with message translation disabled. Most cases use a shell stub that
 * records its arguments; the loopback cases need the real tool and are skipped without it.
 */
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <typeinfo>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ExpectRaised.h"
#include "TestSupport.h"
#include "ryvpal/Errors.h"
#include "ryvpal/net/EthTool.h"

using ::testing::EndsWith;

namespace ryv::net {
namespace {

using test::TempDir;

// Flag bits reported per feature; one feature can carry several at once.
constexpr unsigned kOn = EthTool::kFeatureOn;
constexpr unsigned kFixed = EthTool::kFeatureFixed;
constexpr unsigned kRequestedOn = EthTool::kFeatureRequestedOn;

// Restores the looked-up tool after a test.
class EthToolGuard {
 public:
  // Copies the static path, so tests may replace it with a stub or clear it.
  EthToolGuard() : saved_(EthTool::m_ethtool) {}
  ~EthToolGuard() { EthTool::m_ethtool = saved_; }
  EthToolGuard(const EthToolGuard&) = delete;
  EthToolGuard& operator=(const EthToolGuard&) = delete;

 private:
  std::string saved_;
};

// A shell script standing in for ethtool where the real one must not run
// (changing features of a real interface) or cannot show what is checked
// (its environment): it records its arguments, one to a line, in `record`,
// then runs `body`.
std::string writeStubTool(const TempDir& dir, const std::string& body) {
  const std::string path = dir / "ethtool";
  // Mode 0755 makes the stub executable; the argument file's path is single-quoted inside the
  // script.
  test::writeFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" >'" + dir / "args" + "'\n" + body + "\n",
                  0755);
  return path;
}

// The real ethtool, looked up on PATH; empty when it is not installed.
std::string realEthTool() {
  const char* searchPath = ::getenv("PATH");
  // An unset PATH is searched as empty, which finds nothing.
  EthTool::lookUpTool(searchPath ? searchPath : "");
  return EthTool::m_ethtool;
}

TEST(EthTool, ParsesFeatureLines) {
  const struct {
    const char* line;
    bool feature;
    const char* name;
    unsigned flags;
  } cases[] = {
      {"rx-vlan-offload: on [fixed]", true, "rx-vlan-offload", kOn | kFixed},
      {"tx-checksumming: off [requested on]", true, "tx-checksumming", kRequestedOn},
      {"large-receive-offload: off []", true, "large-receive-offload", 0},
      {"\ttx-checksum-ipv4: off [fixed]", true, "tx-checksum-ipv4", kFixed},
      {"generic-receive-offload: on", true, "generic-receive-offload", kOn},
      {"  scatter-gather :  on  ", true, "scatter-gather", kOn},
      {"highdma: on [fixed, requested on]", true, "highdma", kOn | kFixed | kRequestedOn},
      {"tx-nocache-copy: off [fixed", true, "tx-nocache-copy", 0},
      {"rx-all: off ]fixed[", true, "rx-all", 0},
      {"loopback: on [x] [fixed]", true, "loopback", kOn | kFixed},
      {"Features for lo:", false, "", 0},
      {"Features for eth0: extra", false, "", 0},
      {"", false, "", 0},
      {"no separator here", false, "", 0},
      {"name:", false, "", 0},
      {"a: b: c", false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto feature = EthTool::parseFeatureLine(c.line);
    ASSERT_EQ(c.feature, feature.has_value());
    if (!feature) continue;
    EXPECT_EQ(c.name, feature->name);
    EXPECT_EQ(c.flags, feature->flags);
  }
}

TEST(EthTool, ShortNamesCoverTheFourTranslatableFeatures) {
  const struct {
    const char* feature;
    const char* shortName;
  } cases[] = {
      {"rx-vlan-offload", "rxvlan"},
      {"tx-vlan-offload", "txvlan"},
      {"generic-receive-offload", "gro"},
      {"large-receive-offload", "lro"},
      {"tx-checksumming", ""},
      {"gro", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.feature);
    EXPECT_EQ(c.shortName, EthTool::shortName(c.feature));
  }
}

TEST(EthTool, LookUpFindsToolOnSearchPath) {
  EthToolGuard guard;
  TempDir dir;
  test::makeDir(dir / "bin");
  // Not executable, so it is passed over even though its directory comes first on the path.
  test::writeFile(dir / "ethtool", "#!/bin/sh\n", 0644);
  test::writeFile(dir / "bin/ethtool", "#!/bin/sh\n", 0755);
  // The doubled trailing slash is dropped from the found path.
  EthTool::lookUpTool(dir.path() + ":" + dir / "bin//");
  EXPECT_EQ(dir / "bin/ethtool", EthTool::m_ethtool);
  EthTool::lookUpTool(dir.path());
  EXPECT_EQ("", EthTool::m_ethtool);
  EthTool::lookUpTool("");
  EXPECT_EQ("", EthTool::m_ethtool);
}

TEST(EthTool, WithoutToolConstructionFails) {
  EthToolGuard guard;
  EthTool::m_ethtool.clear();
  ryv::test::expectErrorText<RuntimeError>([&] { EthTool tool("lo"); },
                                           "Couldn't find ethtool binary", "EthTool");
}

TEST(EthTool, ReadsFeaturesOfLoopbackInterface) {
  EthToolGuard guard;
  if (realEthTool().empty()) GTEST_SKIP() << "ethtool is not installed";
  const EthTool tool("lo");
  const EthTool::Features features = tool.features();
  // The header line is not stored as a feature.
  EXPECT_EQ(0u, features.count("Features for lo"));
  ASSERT_EQ(1u, features.count("loopback"));
  EXPECT_EQ(kOn | kFixed, features.at("loopback"));
  EXPECT_EQ(kOn | kFixed, tool.getFeature("loopback"));
  ryv::test::expectErrorText<RuntimeError>([&] { tool.getFeature("no-such-feature"); },
                                           "no such feature", "getFeature");
}

TEST(EthTool, FeaturesOfMissingInterfaceRaiseRuntimeError) {
  EthToolGuard guard;
  if (realEthTool().empty()) GTEST_SKIP() << "ethtool is not installed";
  // Construction only needs the tool to be found; the failure appears when the tool runs.
  const EthTool tool("ryvnosuchif0");
  // Also lets the test check that ethtool wrote something.
  test::StderrCapture capture;  // ethtool's own complaint
  ryv::test::expectErrorText<RuntimeError>([&] { tool.features(); }, "external ethtool failed",
                                           "features");
  EXPECT_NE("", capture.finish());
}

TEST(EthTool, FeatureListingRunsWithUntranslatedMessages) {
  EthToolGuard guard;
  test::EnvGuard all("LC_ALL", "de_DE.UTF-8");
  test::EnvGuard messages("LC_MESSAGES", "fr_FR.UTF-8");
  test::EnvGuard marker("RYV_TEST_MARKER", "kept");
  TempDir dir;
  // The stub writes its view of the locale variables and the marker to env, then prints a header
  // and two features.
  EthTool::m_ethtool =
      writeStubTool(dir, "echo \"$LC_MESSAGES ${LC_ALL-unset} $RYV_TEST_MARKER\" >'" + dir / "env" +
                             "'\nprintf 'Features for dummy0:\\nrx-vlan-offload: on [fixed]\\n"
                             "tx-checksumming: off [requested on]\\n'");
  const EthTool::Features features = EthTool("dummy0").features();
  EXPECT_EQ(
      (EthTool::Features{{"rx-vlan-offload", kOn | kFixed}, {"tx-checksumming", kRequestedOn}}),
      features);
  EXPECT_EQ("-k\ndummy0\n", test::readFile(dir / "args"));
  // LC_MESSAGES is forced to C, LC_ALL is removed, and unrelated variables pass through.
  EXPECT_EQ("C unset kept\n", test::readFile(dir / "env"));
}

TEST(EthTool, UntranslatedEnvironmentReplacesMessageLocale) {
  test::EnvGuard all("LC_ALL", "de_DE.UTF-8");
  test::EnvGuard messages("LC_MESSAGES", "fr_FR.UTF-8");
  test::EnvGuard lookalike("LC_ALLX", "stays");
  const std::vector<std::string> environment = EthTool::untranslatedEnvironment();
  ASSERT_FALSE(environment.empty());
  // The replacement C entry is appended last.
  EXPECT_EQ("LC_MESSAGES=C", environment.back());
  for (std::size_t i = 0; i + 1 < environment.size(); ++i) {
    SCOPED_TRACE(environment[i]);
    EXPECT_NE(0u, environment[i].rfind("LC_MESSAGES=", 0));
    EXPECT_NE(0u, environment[i].rfind("LC_ALL=", 0));
  }
  // Only exact LC_ALL= prefixes are removed, so a longer name that starts with LC_ALL stays.
  EXPECT_NE(environment.end(), std::find(environment.begin(), environment.end(), "LC_ALLX=stays"));
}

TEST(EthTool, SetFeaturesPassesShortNamesAndStates) {
  EthToolGuard guard;
  TempDir dir;
  EthTool::m_ethtool = writeStubTool(dir, "exit 0");
  // Only kOn decides on or off: kFixed is not passed on, and kRequestedOn alone means off.
  EthTool("dummy0").setFeatures({{"rx-vlan-offload", kOn | kFixed},
                                 {"tx-vlan-offload", kRequestedOn},
                                 {"generic-receive-offload", kOn},
                                 {"large-receive-offload", 0}});
  // -K and the interface come first, then each short name with its state. The pairs follow the
  // order in which the long names sort, which here matches the short names' order.
  EXPECT_EQ("-K\ndummy0\ngro\non\nlro\noff\nrxvlan\non\ntxvlan\noff\n",
            test::readFile(dir / "args"));
}

TEST(EthTool, SetFeaturesRaisesWhenToolFails) {
  EthToolGuard guard;
  TempDir dir;
  // Both a non-zero exit and death by a signal count as failure.
  for (const char* ending : {"exit 1", "kill -TERM $$"}) {
    SCOPED_TRACE(ending);
    EthTool::m_ethtool = writeStubTool(dir, ending);
    ryv::test::expectErrorText<RuntimeError>(
        [&] {
          EthTool("dummy0").setFeatures({{"generic-receive-offload", 0}});
        },
        "external ethtool failed", "setFeatures");
  }
}

TEST(EthTool, UntranslatableFeatureFailsBeforeToolRuns) {
  EthToolGuard guard;
  TempDir dir;
  EthTool::m_ethtool = writeStubTool(dir, "exit 0");
  ryv::test::expectRaised<DynError>(
      [&] {
        // The first feature translates but the second does not, and the error is raised before the
        // stub runs at all.
        EthTool("dummy0").setFeatures({{"generic-receive-offload", kOn}, {"tx-checksumming", kOn}});
      },
      [&](const DynError& e) {
        // The error must be exactly DynError, not a subclass.
        EXPECT_EQ(typeid(DynError), typeid(e));
        EXPECT_EQ("No translation for feature \"tx-checksumming\" yet", e.message());
        EXPECT_STREQ("setFeatures", e.function());
        const std::string text = e.what();
        const std::string details = "\n\nNo translation for feature \"tx-checksumming\" yet";
        EXPECT_THAT(text, EndsWith(details));
      });
  // The stub never wrote its argument file, so it never ran.
  EXPECT_EQ("<missing>", test::readFile(dir / "args"));
}

}  // namespace
}  // namespace ryv::net
