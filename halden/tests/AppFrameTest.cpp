/*
 * Tests AppBase's execute frame by running a test-supplied body in a child process, with standard
 * error sent to a file. Each test then checks the child's exit code and the text of that file.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/AppBase.h"
#include "ryvpal/Errors.h"
#include "ryvpal/Locale.h"

using ::testing::HasSubstr;

namespace {

using ryv::test::readFile;
using ryv::test::runInChild;
using ryv::test::TempDir;

// A frame whose run is given by the test.
class FrameApp : public ryv::AppBase {
 public:
  FrameApp(int argc, char** argv, std::function<void(FrameApp&)> body)
      : AppBase(argc, argv, SignalHandler::AtStart, ryv::Locale::kEnglishUs),
        body_(std::move(body)) {}

 protected:
  std::string getDescription() override { return "frame test"; }
  void run() override { body_(*this); }

 private:
  std::function<void(FrameApp&)> body_;
};

// Runs a frame in a child process with standard error in a file; returns
// the child's exit code and leaves the error output in `err`.
int runFrame(bool catchAll, std::function<void(FrameApp&)> body, std::string& err) {
  TempDir dir;
  const std::string errFile = dir / "err";
  // The lambda's return value becomes the child's exit code, and `runFrame` returns it.
  const int code = runInChild([&] {
    const int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    char name[] = "frame-test";
    char* argv[] = {name, nullptr};
    FrameApp app(1, argv, body);
    return app.execute(catchAll);
  });
  err = readFile(errFile);
  return code;
}

TEST(AppFrame, ExecuteReturnsTheExitCodeOrReportsWhatItCaught) {
  std::string err;
  // A normal run returns the body's `exitCode` and writes nothing to standard error.
  EXPECT_EQ(7, runFrame(
                   false, [](FrameApp& app) { app.exitCode = 7; }, err));
  EXPECT_EQ("", err);

  // With `catchAll`, a caught error gives exit code 4 and a report that opens with the program
  // name.
  EXPECT_EQ(4,
            runFrame(
                true, [](FrameApp&) { RYV_RAISE(ryv::UsageError("broken frame"), "run"); }, err));
  const std::string head = "\nframe-test: Caught an exception:\n";
  EXPECT_EQ(head, err.substr(0, head.size()));
  EXPECT_THAT(err, HasSubstr("broken frame"));

  EXPECT_EQ(4, runFrame(
                   true, [](FrameApp&) { throw std::runtime_error("plain failure"); }, err));
  EXPECT_EQ("\nframe-test: Caught an exception:\nplain failure\n", err);

  // Without catchAll our exceptions travel on (here to the child's report).
  EXPECT_EQ(127, runFrame(
                     false, [](FrameApp&) { throw std::runtime_error("travels"); }, err));
  EXPECT_EQ("child threw: travels\n", err);
}

TEST(AppFrame, QuitRequestEndsTheProcessWithCodeThree) {
  std::string err;
  // The process sends SIGTERM to itself, and the sleep gives the handler installed at start time
  // to end the process with code 3 before the body returns.
  const int code = runFrame(
      false,
      [](FrameApp&) {
        ::kill(::getpid(), SIGTERM);
        ::sleep(10);
      },
      err);
  EXPECT_EQ(3, code);
  EXPECT_EQ("\nframe-test: Exit request received\n", err);
}

}  // namespace
