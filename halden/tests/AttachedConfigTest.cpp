#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "EmbeddedArchive.h"
#include "InstallerRun.h"
#include "SudoAccount.h"
#include "TestSupport.h"
#include "product/OwnPackage.h"

namespace {

using ryv::OwnPackage;
using ryv::test::readFile;
using ryv::test::TempDir;
using ryv::test::writeFile;

void objcopy(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "objcopy");
  ryv::test::runTool(arguments);
}

// A copy of the demo installer with `config` attached as attach-config does.
std::string attachedCopy(const TempDir& dir, const std::string& name, const std::string& config) {
  const std::string installer = ryv::test::copyOf(RYV_INSTALLER, dir, name);
  writeFile(dir / (name + ".cfg"), config);
  ryv::test::runTool({SDK_BIN_DIR "/attach-config", installer, dir / (name + ".cfg")});
  return installer;
}

// Rewrites the section header of the section "ryv" in `executable`.
void changeRyvSection(const std::string& executable,
                      const std::function<void(Elf64_Shdr&)>& change) {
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
    change(section);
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

// The runtime reads the configuration through the same section table as its
// package: the last section named "ryv" counts, also in a file another tool
// (objcopy) rewrote, and behind more sections than the table is read at once.
TEST(AttachedConfig, ReadsTheSectionNamedRyv) {
  TempDir dir;
  const std::string plain = ryv::test::copyOf(RYV_INSTALLER, dir, "plain");
  const std::string attached = attachedCopy(dir, "attached", "first = 1;\n");
  // objcopy puts the sections it adds behind the others.
  const std::string crowded = ryv::test::copyOf(RYV_INSTALLER, dir, "crowded");
  writeFile(dir / "filler", "x");
  writeFile(dir / "crowded.cfg", "behind = 1500;\n");
  std::vector<std::string> crowding;
  for (int i = 0; i < 1500; ++i)
    crowding.insert(crowding.end(),
                    {"--add-section", "filler" + std::to_string(i) + "=" + dir / "filler"});
  crowding.insert(crowding.end(), {"--add-section", "ryv=" + dir / "crowded.cfg", crowded});
  objcopy(crowding);
  // objcopy adds no second section of a name, but renames one into it.
  const std::string twice = attachedCopy(dir, "twice", "first = 1;\n");
  writeFile(dir / "second.cfg", "second = 22;\n");
  objcopy({"--add-section", "ryx=" + dir / "second.cfg", twice});
  objcopy({"--rename-section", "ryx=ryv", twice});
  const struct {
    const char* name;
    std::string executable;
    const char* contents;  // null: none attached
  } cases[] = {
      {"without section", plain, nullptr},
      {"with section", attached, "first = 1;\n"},
      {"last of two wins", twice, "second = 22;\n"},
      {"behind 1500 sections", crowded, "behind = 1500;\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OwnPackage package(c.executable);
    ASSERT_EQ(OwnPackage::State::Ready, package.state()) << package.damage();
    const auto config = package.payload().file->contentsOf(ryv::kConfigSection);
    if (!c.contents) {
      EXPECT_FALSE(config.has_value());
    } else {
      ASSERT_TRUE(config.has_value());
      EXPECT_EQ(c.contents, *config);
    }
  }
}

// The attached configuration reaches the routine: a file beside ryv.info,
// its bytes as attached, new, of the run's own account and readable by it
// alone, named in ryv.info; none without one. --info and its JSON document
// show its digest, and the demo routine installs it as its product's
// configuration file.
TEST(AttachedConfig, ReachesTheRoutine) {
  TempDir dir;
  const std::string config = "# site settings\nprobe_interval 30\nlisten 127.0.0.1:7411\n";
  const std::string attached = attachedCopy(dir, "attached", config);
  const std::string digest = ryv::test::sha256(config);
  for (const bool withConfig : {true, false}) {
    SCOPED_TRACE(withConfig ? "attached" : "none attached");
    ryv::test::InstallerCall call;
    call.installer = withConfig ? attached : RYV_INSTALLER;
    const std::string target = dir / (withConfig ? "x" : "plain");
    call.arguments = {"--batch", "-x", target};
    const auto unpacked = ryv::test::runInstaller(call);
    ASSERT_EQ(0, unpacked.code) << unpacked.err;
    const std::string install = target + "/ryvinst/install/";
    const std::string info = readFile(install + "ryv.info");
    struct stat status;
    if (!withConfig) {
      EXPECT_THAT(info, ::testing::Not(::testing::HasSubstr("attached_config")));
      EXPECT_NE(0, ::lstat((install + "ryv-attached.cfg").c_str(), &status));
    } else {
      EXPECT_THAT(info, ::testing::HasSubstr("\nattached_config ryv-attached.cfg\n"));
      ASSERT_EQ(0, ::lstat((install + "ryv-attached.cfg").c_str(), &status));
      EXPECT_TRUE(S_ISREG(status.st_mode));
      EXPECT_EQ(0600u, status.st_mode & 07777);
      EXPECT_EQ(::geteuid(), status.st_uid);
      EXPECT_EQ(config, readFile(install + "ryv-attached.cfg"));
    }

    call.arguments = {"--info"};
    const auto shown = ryv::test::runInstaller(call);
    EXPECT_EQ(withConfig, shown.out.find("SHA-256 of attached configuration: " + digest + "\n") !=
                              std::string::npos)
        << shown.out;
    call.arguments = {"--info", "--json"};
    const auto json = nlohmann::json::parse(ryv::test::runInstaller(call).out);
    EXPECT_EQ(withConfig ? nlohmann::json(digest) : nlohmann::json(nullptr),
              json["payload"]["attached_configuration_sha256"]);
  }
  if (::geteuid() != 0) return;  // the demo routine installs as root
  ryv::test::InstallerCall install;
  install.installer = attached;
  install.arguments = {"--batch", "--dir", dir / "opt/zdm"};
  const auto installed = ryv::test::runInstaller(install);
  ASSERT_EQ(0, installed.code) << installed.out << installed.err;
  EXPECT_EQ(config, readFile(dir / "opt/zdm/etc/zdm.conf"));
}

// Through the narrow sudo rule, whether the account runs sudo itself or the
// installer does, the root process writes the attached configuration for
// the routine from its own file: root's, readable by root alone, the bytes
// attached.
TEST(AttachedConfig, ThroughSudoItIsRootsAlone) {
  if (!ryv::test::sudoUsable()) GTEST_SKIP() << "no sudo or test account";
  TempDir dir;
  const std::string config = "listen 127.0.0.1:7412\n";
  const std::string routine = ryv::test::copyOf(RYV_TEST_INSTALLER_ROUTINE, dir, "routine");
  writeFile(dir / "site.cfg", config);
  ryv::test::runTool({SDK_BIN_DIR "/attach-config", routine, dir / "site.cfg"});
  const ryv::test::SudoCopy installer("nopasswd", routine);
  const ryv::test::AccountWork work;
  for (const bool ownSudo : {true, false}) {
    SCOPED_TRACE(ownSudo ? "the installer runs sudo" : "the account runs sudo");
    ryv::test::InstallerCall call = ownSudo ? work.callOf(installer) : work.sudoCall(installer, {});
    call.arguments.push_back("--batch");
    call.routine = {"ATTACHED=" + dir / "attached"};
    const auto run = work.run(call);
    ASSERT_EQ(0, run.code) << run.out << run.err;
    EXPECT_EQ("0 0 600\n" + config, readFile(dir / "attached"));
    ::unlink((dir / "attached").c_str());
  }
}

// A configuration section the runtime cannot read as one is damage to the
// installer file: the run says so before anything else, in English also
// where a carried language would apply, and ends with 2. One past the end
// of the file is what a download cut short leaves: incomplete.
TEST(AttachedConfig, UnreadableSectionsAreDamageOrIncomplete) {
  TempDir dir;
  const std::uint64_t fileSize = readFile(attachedCopy(dir, "probe", "site = 1;\n")).size();
  const struct {
    const char* name;
    std::function<void(Elf64_Shdr&)> change;
    std::string message;  // after "The installer file '<path>' is "
  } cases[] = {
      {"no contents in the file", [](Elf64_Shdr& s) { s.sh_type = SHT_NOBITS; },
       "damaged: its section 'ryv' has no contents in the file. Download it again.\n"},
      {"compressed", [](Elf64_Shdr& s) { s.sh_flags |= SHF_COMPRESSED; },
       "damaged: its section 'ryv' is compressed. Download it again.\n"},
      {"past the end of the file", [&](Elf64_Shdr& s) { s.sh_offset = fileSize + 4096; },
       "incomplete: it has " + std::to_string(fileSize) + " bytes, at least " +
           std::to_string(fileSize + 4096 + 10) + " are needed. Download it again.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string installer = attachedCopy(dir, "installer", "site = 1;\n");
    changeRyvSection(installer, c.change);
    for (const char* lang : {"C", "de_DE.UTF-8"}) {
      SCOPED_TRACE(lang);
      ryv::test::InstallerCall call;
      call.installer = installer;
      call.lang = lang;
      call.buildCatalogues = false;
      call.arguments = {"--info"};
      const auto run = ryv::test::runInstaller(call);
      EXPECT_EQ(2, run.code);
      EXPECT_EQ("The installer file '" + installer + "' is " + c.message, run.err);
      EXPECT_EQ("", run.out);
    }
  }
}

// Configurations are read into memory whole: one larger than any attachment
// ryv-pack makes is damage, not a reason to read gigabytes. The file is
// sparse, so the case costs no disk space.
TEST(AttachedConfig, OversizedSectionIsDamage) {
  TempDir dir;
  const std::string installer = attachedCopy(dir, "installer", "site = 1;\n");
  const std::uint64_t fileSize = readFile(installer).size();
  const std::uint64_t size = ryv::kMaxPackedSection + 1;
  ASSERT_EQ(0, ::truncate(installer.c_str(), static_cast<off_t>(fileSize + size)));
  changeRyvSection(installer, [&](Elf64_Shdr& s) {
    s.sh_offset = fileSize;
    s.sh_size = size;
  });
  ryv::test::InstallerCall call;
  call.installer = installer;
  call.arguments = {"--version"};
  const auto run = ryv::test::runInstaller(call);
  EXPECT_EQ(2, run.code);
  EXPECT_EQ("The installer file '" + installer + "' is damaged: its section 'ryv' is larger than " +
                std::to_string(ryv::kMaxPackedSection) + " bytes. Download it again.\n",
            run.err);
}

}  // namespace
