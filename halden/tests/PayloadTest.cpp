#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EmbeddedArchive.h"
#include "InstallerRun.h"
#include "TestSupport.h"
#include "app/TarInstaller.h"
#include "product/OwnPackage.h"
#include "ryvpal/fs/Ops.h"

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using ryv::test::InstallerCall;
using ryv::test::readFile;
using ryv::test::runInstaller;
using ryv::test::runTool;
using ryv::test::TempDir;
using ryv::test::writeFile;

const std::string kStep = "Verfying contained installation data... ";

// A copy of the demo installer in `dir`.
std::string copyOfInstaller(const TempDir& dir, const std::string& name) {
  return ryv::test::copyOf(RYV_INSTALLER, dir, name);
}

TEST(Payload, VerifiesWithTheRealSha256sum) {
  const auto run = runInstaller({"--verify"});
  EXPECT_EQ(0, run.code);
  EXPECT_THAT(run.out, EndsWith(kStep + "succeeded\n"));
  EXPECT_EQ("", run.err);

  const auto verbose = runInstaller({"--verify", "-v"});
  EXPECT_THAT(verbose.out, HasSubstr("-- using '/usr/bin/sha256sum' for checksumming\n" + kStep));
}

// A damaged payload fails --verify, also together with --info or
// --supported, whose output still comes; --info's JSON document says so.
TEST(Payload, FlippedPayloadByteFailsVerification) {
  TempDir dir;
  ryv::test::EmbeddedArchive embedded =
      ryv::test::embeddedArchive(RYV_INSTALLER, RYV_INSTALLER_ARCHIVE);
  ASSERT_NE(std::string::npos, embedded.offset) << "the archive is not embedded unchanged";
  const std::string intact = dir / "intact";
  writeFile(intact, embedded.executable, 0755);
  // After the catalogues, which runs that need the archive check first.
  embedded.at(embedded.size - 12) ^= 0x01;
  const std::string copy = dir / "installer";
  writeFile(copy, embedded.executable, 0755);

  const struct {
    std::vector<std::string> arguments;
    const char* shows;  // besides the verification
  } cases[] = {
      {{"--verify"}, ""},
      {{"--info", "--verify"}, "This is an installation package for:"},
      {{"--supported", "--verify"}, "Debian"},
      {{"--info", "--verify", "--json"}, "\"verified\": false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.size() > 1 ? c.arguments.front() + " " + c.arguments.back() : "");
    InstallerCall call;
    call.installer = copy;
    call.arguments = c.arguments;
    const auto run = runInstaller(call);
    EXPECT_EQ(2, run.code) << run.out << run.err;
    EXPECT_THAT(run.out + run.err, HasSubstr(kStep));
    EXPECT_THAT(run.err, HasSubstr("failed\n" +
                                   ryv::test::damagedFileLine(copy, ryv::test::kDigestMismatch)));
    EXPECT_THAT(run.out, HasSubstr(c.shows));

    call.installer = intact;
    const auto passed = runInstaller(call);
    EXPECT_EQ(0, passed.code) << passed.err;
    EXPECT_THAT(passed.out + passed.err, HasSubstr(kStep + "succeeded\n"));
  }
}

TEST(Payload, Sha256sumOutputIsChecked) {
  const struct {
    const char* name;
    const char* script;  // empty: no sha256sum at all
    int code;
    const char* out;
    const char* err;
  } cases[] = {
      {"upper case digest", "/usr/bin/sha256sum \"$@\" | tr a-f A-F", 0, "succeeded\n", ""},
      {"63 characters", "/usr/bin/sha256sum \"$@\" | cut -c2-", 2, "",
       "failed\nHash value obtained from 'sha256sum' has got an unexpected length: 63 instead of "
       "64\n"},
      {"no output", "cat >/dev/null", 2, "",
       "failed\nHash value obtained from 'sha256sum' has got an unexpected length: 0 instead of "
       "64\n"},
      {"failing without reading its input", "exit 1", 2, "",
       "failed\nRunning 'sha256sum' failed\n"},
      {"missing", "", 2, "",
       "failed\nCannot verify data, because the 'sha256sum' program wasn't found on this system\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir bin;
    ryv::test::makeLink(bin / "tar", "/usr/bin/tar");
    if (*c.script) writeFile(bin / "sha256sum", std::string("#!/bin/sh\n") + c.script + "\n", 0755);
    // The test account's run: root would take sha256sum from its own search path.
    ASSERT_EQ(0, ::chmod(bin.path().c_str(), 0755));
    InstallerCall call;
    call.installer = ryv::test::copyOf(RYV_INSTALLER, bin, "zdm-installer");
    call.arguments = {"--verify"};
    call.cwd = "/";
    // No catalogues at all: the build's may lie where the account cannot
    // read them, and without rm on its PATH extracted ones would stay.
    call.buildCatalogues = false;
    call.env = {"RYV_I18N_DIR="};
    // The stubs run their own commands by full path or from /usr/bin.
    call.path = bin.path() + (*c.script ? ":/usr/bin" : "");
    const auto run = runInstaller(ryv::test::accountCall(call));
    EXPECT_EQ(c.code, run.code);
    EXPECT_EQ(kStep + c.out, run.out.substr(run.out.find(kStep)));
    EXPECT_EQ(c.err, run.err);
  }
}

TEST(Payload, UnpackAndRestoreExcludeEachOther) {
  TempDir dir;
  const auto run = runInstaller({"-x", dir / "target", "--restore", dir / "backup.tgz"});
  EXPECT_EQ(2, run.code);
  EXPECT_EQ("The unpack and restore options cannot be used at the same time\n", run.err);
  EXPECT_THAT(run.out, Not(HasSubstr(kStep)));
  EXPECT_FALSE(ryv::fs::exists(dir / "target"));
}

// "<label>: <bytes> bytes (<MiB> MB)\n"
std::string sizeLine(const std::string& label, std::uint64_t bytes) {
  char megabytes[32];
  std::snprintf(megabytes, sizeof megabytes, "%.2f", bytes / 1024.0 / 1024.0);
  return label + ": " + std::to_string(bytes) + " bytes (" + megabytes + " MB)\n";
}

// The contents of the regular files below `dir`.
std::uint64_t contentsBelow(const std::string& dir) {
  std::uint64_t bytes = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && !entry.is_symlink()) bytes += entry.file_size();
  }
  return bytes;
}

// The sizes of the archive, of its contents (learnt here by unpacking it
// with tar) and of an attached configuration.
TEST(Payload, SizeLinesShowTheAttachedConfiguration) {
  TempDir dir;
  const std::string plain = copyOfInstaller(dir, "plain");
  const std::string attached = copyOfInstaller(dir, "attached");
  writeFile(dir / "site.cfg", std::string(2048, 'x'));
  runTool({SDK_BIN_DIR "/attach-config", attached, dir / "site.cfg"});
  const std::uint64_t tarSize = readFile(RYV_INSTALLER_ARCHIVE).size();
  ryv::test::makeDir(dir / "unpacked");
  runTool({"tar", "-xzf", RYV_INSTALLER_ARCHIVE, "-C", dir / "unpacked"});
  const std::uint64_t unpackedBytes = contentsBelow(dir / "unpacked");
  const std::string dataLine = sizeLine("Size of contained data", tarSize) +
                               sizeLine("Size of the unpacked data", unpackedBytes);

  for (const bool withConfig : {false, true}) {
    SCOPED_TRACE(withConfig ? "attached" : "plain");
    const ryv::OwnPackage package(withConfig ? attached : plain);
    ASSERT_EQ(ryv::OwnPackage::State::Ready, package.state());
    std::ostringstream lines;
    ryv::printPayloadSizes(lines, tarSize, unpackedBytes, package.payload().attachedConfigSize);
    EXPECT_EQ(
        dataLine + (withConfig ? "Size of attached configuration: 2048 bytes (0.00 MB)\n" : ""),
        lines.str());
  }
  // The installers tell the same through --info; the attached copy still
  // verifies: the section lies outside the payload.
  for (const bool withConfig : {false, true}) {
    SCOPED_TRACE(withConfig ? "--info attached" : "--info plain");
    InstallerCall call;
    call.installer = withConfig ? attached : plain;
    call.arguments = {"--info"};
    const auto info = runInstaller(call);
    EXPECT_EQ(0, info.code);
    EXPECT_THAT(info.out, HasSubstr(dataLine));
    EXPECT_EQ(withConfig,
              info.out.find("Size of attached configuration: 2048 bytes") != std::string::npos);
    call.arguments = {"--verify"};
    EXPECT_EQ(0, runInstaller(call).code);
  }
}

}  // namespace
