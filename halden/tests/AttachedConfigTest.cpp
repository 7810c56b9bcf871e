#include "product/AttachedConfig.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InstallerRun.h"
#include "TestSupport.h"

namespace {

using ryv::AttachedConfig;
using ryv::test::readFile;
using ryv::test::StderrCapture;
using ryv::test::TempDir;
using ryv::test::writeFile;

// An executable of the system copied into a private directory.
std::string copyOfTrue(const TempDir& dir, const std::string& name) {
  return ryv::test::copyOf("/usr/bin/true", dir, name);
}

void objcopy(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "objcopy");
  ryv::test::runTool(arguments);
}

// Moves the contents of the section "ryv" past the end of the file, as a
// damaged or badly attached executable has it.
void moveRyvSectionPastTheEnd(const std::string& executable) {
  const std::string bytes = readFile(executable);
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  auto sectionAt = [&](std::size_t index) {
    Elf64_Shdr section;
    std::memcpy(&section, bytes.data() + header.e_shoff + index * header.e_shentsize,
                sizeof section);
    return section;
  };
  const Elf64_Shdr names = sectionAt(header.e_shstrndx);
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section = sectionAt(i);
    if (std::strcmp(bytes.data() + names.sh_offset + section.sh_name, "ryv") != 0) continue;
    section.sh_offset = bytes.size() + 4096;
    const int fd = ::open(executable.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_NE(-1, fd);
    ASSERT_EQ(static_cast<ssize_t>(sizeof section),
              ::pwrite(fd, &section, sizeof section,
                       static_cast<off_t>(header.e_shoff + i * header.e_shentsize)));
    ::close(fd);
    return;
  }
  FAIL() << "no section ryv in " << executable;
}

TEST(AttachedConfig, ReadsTheSectionNamedRyv) {
  TempDir dir;
  const std::string plain = copyOfTrue(dir, "plain");
  const std::string attached = copyOfTrue(dir, "attached");
  const std::string twice = copyOfTrue(dir, "twice");
  writeFile(dir / "first.cfg", "first = 1;\n");
  writeFile(dir / "second.cfg", "second = 22;\n");
  objcopy({"--add-section", "ryv=" + dir / "first.cfg", attached});
  // objcopy adds no second section of a name, but renames one into it; it
  // places the sections it adds in reverse order.
  objcopy({"--add-section", "ryx=" + dir / "second.cfg", "--add-section",
           "ryv=" + dir / "first.cfg", twice});
  objcopy({"--rename-section", "ryx=ryv", twice});

  const struct {
    const char* name;
    std::string executable;
    const char* contents;  // null: none attached
  } cases[] = {
      {"without section", plain, nullptr},
      {"with section", attached, "first = 1;\n"},
      {"last of two wins", twice, "second = 22;\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StderrCapture err;
    AttachedConfig config;
    config.read(c.executable);
    EXPECT_EQ("", err.finish());
    if (!c.contents) {
      EXPECT_EQ(nullptr, config.data());
      EXPECT_EQ(0u, config.size());
    } else {
      ASSERT_NE(nullptr, config.data());
      EXPECT_EQ(c.contents,
                std::string(reinterpret_cast<const char*>(config.data()), config.size()));
    }
  }
}

TEST(AttachedConfig, ReportsProblemsOnceAndStaysAbsent) {
  TempDir dir;
  const std::string damaged = copyOfTrue(dir, "damaged");
  writeFile(dir / "some.cfg", "some = 1;\n");
  objcopy({"--add-section", "ryv=" + dir / "some.cfg", damaged});
  moveRyvSectionPastTheEnd(damaged);
  writeFile(dir / "text", "not an executable\n");

  const struct {
    const char* name;
    std::string executable;
    const char* message;
  } cases[] = {
      {"contents past the end of the file", damaged,
       "Cannot read the contents of the attached configuration.\n"},
      {"not an ELF file", dir / "text", "Error getting string table index.\n"},
      {"missing file", dir / "missing", "Cannot open my own ELF executable.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StderrCapture err;
    AttachedConfig config;
    config.read(c.executable);
    EXPECT_EQ(c.message, err.finish());
    EXPECT_EQ(nullptr, config.data());
    EXPECT_EQ(0u, config.size());
  }
}

// A section past the end of the installer's file is what a download cut
// short leaves: the run names the file incomplete before anything else.
TEST(AttachedConfig, SectionPastTheEndOfTheInstallerIsAnIncompleteFile) {
  TempDir dir;
  const std::string damaged = ryv::test::copyOf(RYV_INSTALLER, dir, "installer");
  writeFile(dir / "site.cfg", "site = 1;\n");
  objcopy({"--add-section", "ryv=" + dir / "site.cfg", damaged});
  moveRyvSectionPastTheEnd(damaged);
  ryv::test::InstallerCall call;
  call.installer = damaged;
  call.arguments = {"--verify"};
  const auto run = ryv::test::runInstaller(call);
  EXPECT_EQ(2, run.code);
  EXPECT_THAT(run.err, ::testing::MatchesRegex("The installer file '.*/installer' is incomplete: "
                                               "it has [0-9]+ bytes, at least [0-9]+ are "
                                               "needed. Download it again.\n"));
  EXPECT_EQ("", run.out);
}

}  // namespace
