// Each test process has a /tmp and an installation lock directory of its own
// where the machine lets it: what other runs on the machine leave there, or
// lock, is not seen.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "ChildComm.h"
#include "PrivateMounts.h"
#include "TestSupport.h"
#include "ryvpal/fs/Ops.h"

namespace {

std::string linkOf(const std::string& path) {
  char target[256] = {};
  const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "";
}

TEST(OwnTmp, EntriesMadeElsewhereOnTheMachineAreNotSeen) {
  if (!ryv::test::privateMountsUsable()) GTEST_SKIP() << "no private mount namespace here";
  // The process that started the test (ctest) sees the machine's.
  const std::string machine = std::to_string(::getppid());
  ASSERT_NE(linkOf("/proc/" + machine + "/ns/mnt"), linkOf("/proc/self/ns/mnt"));
  // Made in the machine's namespace, as another installer run would.
  const std::string name = "ryvi18n.other" + std::to_string(::getpid());
  for (const char* dir : {"/tmp", "/run/ryv"}) {
    SCOPED_TRACE(dir);
    const std::string path = std::string(dir) + "/" + name;
    ryv::test::runTool({"nsenter", "-t", machine, "-m", "mkdir", path});
    EXPECT_FALSE(ryv::fs::exists(path));
    ryv::test::runTool({"nsenter", "-t", machine, "-m", "rmdir", path});
  }
}

}  // namespace
