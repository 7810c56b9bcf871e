#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ryvpal/proc/Exit.h"

namespace ryv::proc {
namespace {

using test::TempDir;

// Where the exit handler of the child leaves its mark.
std::string exitHandlerMark;

TEST(Exit, ExitNowEndsWithTheCodeAndSkipsExitHandlers) {
  TempDir dir;
  exitHandlerMark = dir / "exit-handler-ran";
  const int code = test::runInChild([]() -> int {
    std::atexit([] { test::writeFile(exitHandlerMark, "ran"); });
    exitNow(7);
  });
  EXPECT_EQ(7, code);
  struct stat status;
  EXPECT_NE(0, ::stat(exitHandlerMark.c_str(), &status)) << "the exit handler ran";
}

}  // namespace
}  // namespace ryv::proc
