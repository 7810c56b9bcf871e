// The test helpers for expected exceptions fail where the exception differs
// from what was expected, and only there.

#include <cerrno>
#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "ExpectRaised.h"
#include "ryvpal/Errors.h"

namespace ryv {
namespace {

using test::expectErrorText;
using test::expectSystemError;

// Each raiser uses RYV_RAISE with a function name that the helpers compare against what they were
// told to expect.
[[noreturn]] void raiseMissing() {
  RYV_RAISE(NoSuchFileError("/p", ENOENT), "open");
}
[[noreturn]] void raiseRefused() {
  RYV_RAISE(PermissionError(EPERM), "kill");
}
[[noreturn]] void raiseUsage() {
  RYV_RAISE(UsageError("no file opened"), "setAccess");
}
// Returns normally, so every helper must report "nothing was raised".
void raiseNothing() {}

TEST(ExpectRaised, MatchingExceptionsPass) {
  // The optional callback runs on the caught exception, which is typed as the helper's template
  // argument but is still the derived object that was raised.
  expectSystemError<FsError>(raiseMissing, ENOENT, "open", [](const FsError& e) {
    EXPECT_NE(nullptr, dynamic_cast<const NoSuchFileError*>(&e)) << "seen as raised";
  });
  expectSystemError(raiseRefused, EPERM, "kill");
  expectErrorText<UsageError>(raiseUsage, "no file opened", "setAccess");
}

TEST(ExpectRaised, DifferencesFail) {
  // EXPECT_NONFATAL_FAILURE passes only if the statement produces exactly one nonfatal failure
  // whose message contains the given text.
  EXPECT_NONFATAL_FAILURE(expectSystemError(raiseNothing, EPERM, "kill"), "nothing was raised");
  // A mismatch message names the compared expression, such as e.errorCode().
  EXPECT_NONFATAL_FAILURE(expectSystemError(raiseRefused, EACCES, "kill"), "e.errorCode()");
  EXPECT_NONFATAL_FAILURE(expectSystemError(raiseRefused, EPERM, "open"), "e.function()");
  EXPECT_NONFATAL_FAILURE(
      expectSystemError<FsError>(raiseMissing, ENOENT, "open",
                                 [](const FsError&) { ADD_FAILURE() << "more was asked"; }),
      "more was asked");
  EXPECT_NONFATAL_FAILURE(expectErrorText<UsageError>(raiseUsage, "other", "setAccess"),
                          "e.text()");
  EXPECT_NONFATAL_FAILURE(expectErrorText<UsageError>(raiseNothing, "other", "setAccess"),
                          "nothing was raised");
}

// The failure names the line that expected the exception, not the helper's.
TEST(ExpectRaised, FailuresNameTheCallersLine) {
  // The check sits on the next line, and the helper has to report that line rather than one inside
  // itself.
  const int line = __LINE__ + 1;
  EXPECT_NONFATAL_FAILURE(expectSystemError(raiseNothing, EPERM, "kill"),
                          "ExpectRaisedTest.cpp:" + std::to_string(line));
}

}  // namespace
}  // namespace ryv
