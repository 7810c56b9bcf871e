// Output that does not reach standard output fails the run; a reader that
// went away does not.
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ChildComm.h"
#include "InstallerRun.h"
#include "TestSupport.h"
#include "ryvpal/fs/File.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using ryv::test::InstallerRun;
using ryv::test::TempDir;

// `program` (the installer unless given) with its standard output on `out`
// (borrowed).
InstallerRun runWritingTo(const std::vector<std::string>& arguments, int out,
                          const std::string& program = RYV_INSTALLER) {
  TempDir dir;
  ryv::aux::ChildComm child;
  child.args = {program};
  child.args.insert(child.args.end(), arguments.begin(), arguments.end());
  child.env = {"LANG=C", "PATH=/usr/bin:/bin", "RYV_I18N_DIR=" RYV_BUILD_I18N_DIR};
  ryv::fs::File err, in;
  err.open(dir / "err", ryv::fs::File::WriteOnly, ryv::fs::File::Create);
  in.open("/dev/null", ryv::fs::File::ReadOnly);
  child.outFd = out;
  child.errFd = err.fd();
  child.inFd = in.fd();
  child.create(ryv::aux::ChildComm::KEEP_IN | ryv::aux::ChildComm::KEEP_OUT |
               ryv::aux::ChildComm::KEEP_ERR);
  child.wait();
  InstallerRun run;
  run.code = child.result().code();
  run.err = ryv::test::readFile(dir / "err");
  return run;
}

TEST(StandardOutput, LostOutputFailsTheRunAQuitReaderDoesNot) {
  const std::vector<std::vector<std::string>> commands = {
      {"--info"}, {"--info", "--json"}, {"--supported"}, {"--verify"}, {"--version"}, {"--help"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front() + (command.size() > 1 ? " " + command.back() : ""));
    ryv::fs::File full;
    full.open("/dev/full", ryv::fs::File::WriteOnly);
    const InstallerRun lost = runWritingTo(command, full.fd());
    EXPECT_EQ(2, lost.code) << lost.err;
    EXPECT_THAT(lost.err, HasSubstr("Writing to standard output failed"));

    int ends[2];
    ASSERT_EQ(0, ::pipe2(ends, O_CLOEXEC));
    ::close(ends[0]);  // the reader has gone
    const InstallerRun unread = runWritingTo(command, ends[1]);
    ::close(ends[1]);
    EXPECT_EQ(0, unread.code) << unread.err;
    EXPECT_THAT(unread.err, Not(HasSubstr("Writing to standard output failed")));
  }
}

// ryv-pack's statement, which sign-installer signs, fails when it is lost:
// nothing is signed then.
TEST(StandardOutput, LostStatementFailsRyvPack) {
  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{"--statement", RYV_INSTALLER}, {"--help"}}) {
    SCOPED_TRACE(command.front());
    ryv::fs::File full;
    full.open("/dev/full", ryv::fs::File::WriteOnly);
    const InstallerRun lost = runWritingTo(command, full.fd(), SDK_BIN_DIR "/ryv-pack");
    EXPECT_EQ(1, lost.code) << lost.err;
    EXPECT_THAT(lost.err, HasSubstr("Writing to standard output failed"));
  }
}

// Forced colours never follow a document on standard output: --info --json
// parses, --sbom is the bill of materials byte for byte.
TEST(StandardOutput, ColourNeverFollowsADocument) {
  ryv::test::InstallerCall call;
  call.env = {"RYV_FORCE_COLOR=1"};
  call.arguments = {"--info", "--json"};
  const InstallerRun info = ryv::test::runInstaller(call);
  ASSERT_EQ(0, info.code) << info.err;
  EXPECT_NO_THROW(nlohmann::json::parse(info.out)) << info.out;
  call.arguments = {"--sbom"};
  const InstallerRun sbom = ryv::test::runInstaller(call);
  ASSERT_EQ(0, sbom.code) << sbom.err;
  EXPECT_EQ(std::string::npos, sbom.out.find('\x1b'));
  EXPECT_NO_THROW(nlohmann::json::parse(sbom.out));
}

}  // namespace
