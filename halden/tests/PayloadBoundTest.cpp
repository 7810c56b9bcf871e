// The package header bounds what unpacking writes: a payload that inflates
// to more than the header records is cut at that bound and reported as a
// damaged file, whatever its digest says, and nothing of it stays.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InstallerRun.h"
#include "PrivateMounts.h"
#include "SudoAccount.h"
#include "TestSupport.h"
#include "ryvpal/fs/Ops.h"

using ::testing::HasSubstr;

namespace {

using ryv::test::InstallerCall;
using ryv::test::TempDir;
using ryv::test::unwrapped;

// The routine installer with 300 MB of zeros appended to its tar stream
// (a few hundred KB compressed) behind its own header, whose payload digest
// is made to match: the header still records the small payload. Without
// `recordedLength` the header lacks the stream's length, as an installer
// packed before it was recorded.
std::string installerWithHiddenBulk(const TempDir& dir, const std::string& name,
                                    bool recordedLength) {
  return ryv::test::forgedInstaller(dir.path(), name,
                                    "truncate -s 300M bulk; tar -rf payload.tar bulk; rm bulk",
                                    recordedLength ? "" : "sed -i '/^tar-bytes /d' header", "-1");
}

// In a 64 MB file system of its own, as root and through the narrow sudo
// rule, -x and an installation stop at the recorded length: the run says
// the file is damaged (not that the disk is full), runs nothing and leaves
// nothing where it unpacked, not even the directories -x made above its
// target.
TEST(PayloadBound, UnpackingStopsAtTheRecordedLength) {
  if (!ryv::test::privateMountsUsable()) GTEST_SKIP() << "no private mount namespace here";
  TempDir dir;
  const std::string recorded = installerWithHiddenBulk(dir, "recorded", true);
  const std::string legacy = installerWithHiddenBulk(dir, "legacy", false);
  const ryv::test::SudoCopy throughSudo("nopasswd", recorded);
  const ryv::test::AccountWork work;
  const std::string small = dir / "small";
  ryv::test::makeDir(small);
  const std::string mount = "mount -t tmpfs -o size=64m,mode=0755 tmpfs '" + small + "'";
  const struct {
    const char* name;
    std::string installer;
    std::vector<std::string> arguments;
    bool account;
  } cases[] = {
      {"-x, the length recorded", recorded, {"-x", small + "/new/x"}, false},
      {"-x, an older header", legacy, {"-x", small + "/x"}, false},
      {"an installation", recorded, {"--tempdir", small + "/t", "--dir", dir / "opt"}, false},
      {"an installation through sudo",
       throughSudo.path(),
       {"--tempdir", small + "/t", "--dir", work.rootsDir() + "/opt"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.account && !ryv::test::sudoUsable()) continue;
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.begin(), "--batch");
    InstallerCall call;
    call.installer = c.installer;
    call.arguments = arguments;
    if (c.account) call = work.asAccount(work.sudoCall(throughSudo, arguments));
    call.routine = {"LOG=" + dir / "log"};
    const auto run = ryv::test::runWithPrivateMounts(
        mount, call, "echo \"left: $(ls -A '" + small + "')\"");
    EXPECT_EQ(2, run.code) << run.out << run.err;
    EXPECT_THAT(unwrapped(run.err),
                HasSubstr("' is damaged: its archive holds more than the "))
        << run.err;
    EXPECT_THAT(run.err, ::testing::Not(HasSubstr("No space left")));
    EXPECT_FALSE(ryv::fs::exists(dir / "log")) << "the routine ran";
    // What the shell found in the small file system after the run.
    EXPECT_THAT(run.out, ::testing::EndsWith("Cleaning up temporary files... succeeded\nleft: \n"));
  }
}

}  // namespace
