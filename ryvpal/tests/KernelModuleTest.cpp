/*
 * Tests how KernelModule finds and runs module-loading tools, all held in static members.
 * lookUpTools takes a colon-separated search path and a loader file. It sets m_insmod from the
 * path, and sets m_modprobe from the loader file's first line when that file exists, otherwise
 * from the path. load runs modprobe with the bare module name when it is set, otherwise insmod
 * with a .ko path, and maps the outcome to a status. It raises UsageError for unacceptable names
 * before running anything. Fake tools are shell scripts that record their arguments, and
 * ToolsGuard keeps each test's changes to the statics from leaking.
 */
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "ExpectRaised.h"
#include "TestSupport.h"
#include "ryvpal/Errors.h"
#include "ryvpal/KernelModule.h"
#include "ryvpal/RyvPal.h"
#include "ryvpal/fs/Ops.h"
#include "ryvpal/net/EthTool.h"

namespace ryv {
namespace {

using test::TempDir;

// Restores the looked-up tools after a test.
class ToolsGuard {
 public:
  // Copies the three static tool paths on construction and writes them back on destruction.
  // Copying is deleted so the restore happens exactly once.
  ToolsGuard()
      : insmod_(KernelModule::m_insmod),
        modprobe_(KernelModule::m_modprobe),
        ethtool_(net::EthTool::m_ethtool) {}
  ~ToolsGuard() {
    KernelModule::m_insmod = insmod_;
    KernelModule::m_modprobe = modprobe_;
    net::EthTool::m_ethtool = ethtool_;
  }
  ToolsGuard(const ToolsGuard&) = delete;
  ToolsGuard& operator=(const ToolsGuard&) = delete;

 private:
  std::string insmod_;
  std::string modprobe_;
  std::string ethtool_;
};

// A shell script standing in for a module tool: it records its arguments,
// one to a line, in `record` and then runs `ending` ("exit 0", "kill -TERM $$").
void writeRecordingTool(const std::string& path, const std::string& record,
                        const std::string& ending) {
  // The record path is single-quoted for the shell, printf '%s\n' writes one argument per line,
  // and mode 0755 makes the script executable.
  test::writeFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" >'" + record + "'\n" + ending + "\n",
                  0755);
}

TEST(KernelModule, LookUpFindsExecutableToolsOnSearchPath) {
  ToolsGuard guard;
  TempDir dir;
  test::makeDir(dir / "empty");
  test::makeDir(dir / "plain");
  test::makeDir(dir / "tools");
  test::writeFile(dir / "plain/insmod", "#!/bin/sh\n", 0644);
  test::writeFile(dir / "plain/modprobe", "#!/bin/sh\n", 0644);
  test::writeFile(dir / "tools/insmod", "#!/bin/sh\n", 0755);
  test::writeFile(dir / "tools/modprobe", "#!/bin/sh\n", 0755);

  // The search path holds an empty directory, an empty entry, a directory whose tools lack the
  // execute bit and one with a trailing slash. Only the executable tools count, and the joined
  // result has no doubled slash. The loader file is missing, so modprobe also comes from the path.
  KernelModule::lookUpTools(dir / "empty::" + dir / "plain:" + dir / "tools/", dir / "missing");
  EXPECT_EQ(dir / "tools/insmod", KernelModule::m_insmod);
  EXPECT_EQ(dir / "tools/modprobe", KernelModule::m_modprobe);
}

TEST(KernelModule, LookUpTakesLoaderFromFirstLineOfKernelFile) {
  // The 300-character directory makes the first line longer than a single read.
  const std::string longName = "/usr/lib/" + std::string(300, 'x') + "/modprobe";
  const struct {
    const char* name;
    std::string content;
    std::string loader;
  } cases[] = {
      {"two lines", "/sbin/kernel-loader\n/second\n", "/sbin/kernel-loader"},
      {"no line end", "/opt/loader", "/opt/loader"},
      {"longer than one read", longName + "\nrest", longName},
      {"empty", "", ""},
  };
  ToolsGuard guard;
  TempDir dir;
  // An executable modprobe sits on the path, yet the empty loader file still yields "", so an
  // existing loader file takes precedence over the search.
  test::writeFile(dir / "modprobe", "#!/bin/sh\n", 0755);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(dir / "loader", c.content);
    KernelModule::lookUpTools(dir.path(), dir / "loader");
    EXPECT_EQ(c.loader, KernelModule::m_modprobe);
  }
}

TEST(KernelModule, LoadWithNeitherToolReturnsFive) {
  ToolsGuard guard;
  TempDir dir;
  test::makeDir(dir / "empty");
  KernelModule::lookUpTools(dir / "empty", dir / "missing");
  ASSERT_EQ("", KernelModule::m_insmod);
  ASSERT_EQ("", KernelModule::m_modprobe);
  // The second call checks that the status 5 is the named constant.
  EXPECT_EQ(5, KernelModule::load("dummy"));
  EXPECT_EQ(KernelModule::kNoLoader, KernelModule::load("dummy"));
}

// With a loader set, it receives the bare name and insmod never runs. Any failure, whether a
// non-zero exit or death by a signal, yields 4. insmod alone receives
// /system/lib/modules/<name>.ko. "<missing>" is the expected reading of a record file the script
// never wrote.
TEST(KernelModule, LoadRunsLoaderOrInsmodAndReportsItsEnd) {
  const struct {
    const char* name;
    bool modprobe;
    bool insmod;
    const char* ending;
    int status;
    const char* modprobeArgs;
    const char* insmodArgs;
  } cases[] = {
      {"loader succeeds", true, false, "exit 0", 0, "snd_dummy\n", "<missing>"},
      {"loader preferred", true, true, "exit 0", 0, "snd_dummy\n", "<missing>"},
      {"loader fails", true, false, "exit 1", 4, "snd_dummy\n", "<missing>"},
      {"loader killed", true, false, "kill -TERM $$", 4, "snd_dummy\n", "<missing>"},
      {"insmod only", false, true, "exit 0", 0, "<missing>", "/system/lib/modules/snd_dummy.ko\n"},
      {"insmod fails", false, true, "exit 2", 4, "<missing>", "/system/lib/modules/snd_dummy.ko\n"},
  };
  ToolsGuard guard;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory per case keeps an earlier case's record files from being read again.
    TempDir dir;
    writeRecordingTool(dir / "modprobe", dir / "modprobe.args", c.ending);
    writeRecordingTool(dir / "insmod", dir / "insmod.args", c.ending);
    KernelModule::m_modprobe = c.modprobe ? dir / "modprobe" : "";
    KernelModule::m_insmod = c.insmod ? dir / "insmod" : "";
    EXPECT_EQ(c.status, KernelModule::load("snd_dummy"));
    EXPECT_EQ(c.modprobeArgs, test::readFile(dir / "modprobe.args"));
    EXPECT_EQ(c.insmodArgs, test::readFile(dir / "insmod.args"));
  }
}

TEST(KernelModule, LoadRefusesOptionsAndPathsBeforeRunning) {
  ToolsGuard guard;
  TempDir dir;
  writeRecordingTool(dir / "modprobe", dir / "modprobe.args", "exit 0");
  writeRecordingTool(dir / "insmod", dir / "insmod.args", "exit 0");
  for (const bool withLoader : {true, false}) {
    KernelModule::m_modprobe = withLoader ? dir / "modprobe" : "";
    KernelModule::m_insmod = dir / "insmod";
    // The names tested are empty, option-like or contain a slash. Each must be refused with both
    // tool setups.
    for (const char* name : {"", "-r", "--config=/tmp/x.conf", "../../../tmp/evil", "a/b"}) {
      SCOPED_TRACE(std::string(name) + (withLoader ? " with loader" : " with insmod"));
      ryv::test::expectRaised<UsageError>(
          [&] { KernelModule::load(name); },
          [&](const UsageError& e) { EXPECT_STREQ("load", e.function()); });
    }
  }
  // Neither record file exists, so no tool ran for any refused name.
  EXPECT_EQ("<missing>", test::readFile(dir / "modprobe.args"));
  EXPECT_EQ("<missing>", test::readFile(dir / "insmod.args"));
}

TEST(KernelModule, PlatformStartUpLooksUpModuleAndInterfaceTools) {
  ToolsGuard guard;
  test::SignalMaskGuard mask;
  const std::string unset = "<not looked up>";
  KernelModule::m_insmod = unset;
  KernelModule::m_modprobe = unset;
  net::EthTool::m_ethtool = unset;
  { RyvPal pal(false, false, 4); }
  EXPECT_EQ(fs::findProgram("insmod"), KernelModule::m_insmod);
  EXPECT_EQ(fs::findProgram("ethtool"), net::EthTool::m_ethtool);

  // The start-up read the kernel's loader file and the real search path.
  const std::string startUpLoader = KernelModule::m_modprobe;
  EXPECT_NE(unset, startUpLoader);
  const char* searchPath = ::getenv("PATH");
  // Repeating the lookup with PATH and the kernel loader file must reproduce the start-up value,
  // which shows start-up used those inputs. An unset PATH is passed as an empty string.
  KernelModule::lookUpTools(searchPath ? searchPath : "", KernelModule::kLoaderFile);
  EXPECT_EQ(KernelModule::m_modprobe, startUpLoader);
}

}  // namespace
}  // namespace ryv
