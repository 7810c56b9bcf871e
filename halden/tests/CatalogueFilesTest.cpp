// The catalogues are taken from the payload's tar stream in process: the
// members as GNU tar writes them in each of its formats, written out as
// `tar -x --strip-components=2 ryvinst/i18n` writes them, and nothing but
// directories and files.
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ExpectRaised.h"
#include "InstallerRun.h"
#include "TestSupport.h"
#include "app/language/CatalogueFiles.h"
#include "product/TarMembers.h"
#include "ryvpal/Errors.h"

namespace {

using ryv::test::makeDir;
using ryv::test::readFile;
using ryv::test::runTool;
using ryv::test::TempDir;
using ryv::test::writeFile;
using ::testing::HasSubstr;

// A name longer than a ustar header's name field, split into its prefix.
const std::string kLongDir = "ryvinst/i18n/" + std::string(90, 'd') + "/" + std::string(20, 'e');
// A file name no ustar header holds; GNU and pax headers do.
const std::string kLongFile = "ryvinst/i18n/de/" + std::string(110, 'f') + ".mo";

// Makes below `dir` the routine and an empty German catalogue directory.
void makeBaseTree(const std::string& dir) {
  makeDir(dir + "/ryvinst");
  makeDir(dir + "/ryvinst/install");
  writeFile(dir + "/ryvinst/install/coreinstall", "#!/bin/sh\n", 0755);
  makeDir(dir + "/ryvinst/i18n");
  makeDir(dir + "/ryvinst/i18n/de");
}

// Makes below `dir` a catalogue tree with a hard link and a long name, and
// one with `longFile` too.
void makeTree(const std::string& dir, bool longFile) {
  makeBaseTree(dir);
  makeDir(dir + "/ryvinst/i18n/de/LC_MESSAGES");
  writeFile(dir + "/ryvinst/i18n/de/LC_MESSAGES/installer.mo", "German texts\n");
  writeFile(dir + "/ryvinst/i18n/de/LC_MESSAGES/empty.mo", "");
  makeDir(dir + "/ryvinst/i18n/de_AT");
  makeDir(dir + "/ryvinst/i18n/de_AT/LC_MESSAGES");
  ASSERT_EQ(0, ::link((dir + "/ryvinst/i18n/de/LC_MESSAGES/installer.mo").c_str(),
                      (dir + "/ryvinst/i18n/de_AT/LC_MESSAGES/installer.mo").c_str()));
  makeDir(dir + "/" + kLongDir.substr(0, kLongDir.rfind('/')));
  makeDir(dir + "/" + kLongDir);
  writeFile(dir + "/" + kLongDir + "/x.mo", std::string(1500, 'x'));
  if (longFile) writeFile(dir + "/" + kLongFile, "long\n");
}

std::string tarOf(const TempDir& dir, const std::string& format, bool longFile) {
  const std::string tree = dir / ("tree-" + format);
  makeDir(tree);
  makeTree(tree, longFile);
  const std::string archive = dir / (format + ".tar");
  runTool({"tar", "--format=" + format, "-C", tree, "-cf", archive, "ryvinst"});
  return archive;
}

TEST(TarMembers, ReadsWhatTarWritesInEachFormat) {
  TempDir dir;
  for (const char* format : {"gnu", "ustar", "pax"}) {
    SCOPED_TRACE(format);
    const bool longFile = std::string(format) != "ustar";
    const std::string archive = readFile(tarOf(dir, format, longFile));
    std::map<std::string, ryv::TarMember> members;
    ryv::forEachTarMember(archive, [&](const ryv::TarMember& member) {
      std::string name = member.name;
      if (!name.empty() && name.back() == '/') name.pop_back();
      EXPECT_TRUE(members.emplace(name, member).second) << name;
    });
    std::map<std::string, std::string> files;
    for (const auto& [name, member] : members) {
      if (member.type == '0') files[name] = std::string(member.contents);
    }
    std::map<std::string, std::string> expected = {
        {"ryvinst/install/coreinstall", "#!/bin/sh\n"},
        {kLongDir + "/x.mo", std::string(1500, 'x')},
        {"ryvinst/i18n/de/LC_MESSAGES/empty.mo", ""},
    };
    if (longFile) expected[kLongFile] = "long\n";
    // tar stores the contents of hard links once, under the name it meets first.
    const std::string de = "ryvinst/i18n/de/LC_MESSAGES/installer.mo";
    const std::string at = "ryvinst/i18n/de_AT/LC_MESSAGES/installer.mo";
    ASSERT_EQ(1u, members.count(de));
    ASSERT_EQ(1u, members.count(at));
    const bool deFirst = members.at(de).type == '0';
    const std::string& first = deFirst ? de : at;
    expected[first] = "German texts\n";
    EXPECT_EQ(expected, files);
    const ryv::TarMember& link = members.at(deFirst ? at : de);
    EXPECT_EQ('1', link.type);
    EXPECT_EQ(first, link.linkTarget);
    EXPECT_EQ('5', members.at(kLongDir).type);
    EXPECT_EQ('5', members.at("ryvinst/i18n").type);
  }
}

// Writes the checksum of the header at `offset` as tar does.
void fixChecksum(std::string& archive, std::size_t offset) {
  archive.replace(offset + 148, 8, 8, ' ');
  unsigned sum = 0;
  for (std::size_t i = 0; i < 512; ++i)
    sum += static_cast<unsigned char>(archive[offset + i]);
  char field[8];
  std::snprintf(field, sizeof field, "%06o", sum);
  archive.replace(offset + 148, 7, field, 7);
}

// A header that is none, a size that is no number and a member cut short
// are damage; a zero block ends the archive wherever it stands.
TEST(TarMembers, DamageIsRaisedAndAZeroBlockEnds) {
  TempDir dir;
  const std::string archive = readFile(tarOf(dir, "gnu", true));
  const auto members = [](const std::string& bytes) {
    std::vector<std::string> names;
    ryv::forEachTarMember(bytes, [&](const ryv::TarMember& m) { names.push_back(m.name); });
    return names;
  };
  const std::size_t all = members(archive).size();
  ASSERT_GT(all, 8u);

  std::string flipped = archive;
  flipped[10] ^= 1;  // inside the first header's name
  std::string noSize = archive;
  noSize.replace(124, 12, "12x45678901 ");
  fixChecksum(noSize, 0);
  std::string cut = archive;
  // The first file with contents of its own, cut inside them.
  std::size_t offset = 0;
  while (archive[offset + 156] != '0' || archive.substr(offset + 124, 11) == std::string(11, '0'))
    offset += 512 * (1 + (std::stoull(archive.substr(offset + 124, 11), nullptr, 8) + 511) / 512);
  cut.resize(offset + 512 + 1);
  const struct {
    const char* name;
    const std::string& bytes;
    const char* says;
  } damaged[] = {
      {"a header byte changed", flipped, "has a wrong checksum"},
      {"a size that is no octal number", noSize, "has no size"},
      {"the archive cut inside a member", cut, "runs past its end"},
  };
  for (const auto& c : damaged) {
    SCOPED_TRACE(c.name);
    ryv::test::expectRaised<ryv::DynError>(
        [&] { members(c.bytes); },
        [&](const ryv::DynError& e) { EXPECT_THAT(e.message(), HasSubstr(c.says)); });
  }
  // A zero block before the first file with contents of its own ends the
  // archive there, as the archive's own end would, without an error.
  const std::string ended =
      archive.substr(0, offset) + std::string(512, '\0') + archive.substr(offset);
  const std::vector<std::string> before =
      members(archive.substr(0, offset) + std::string(1024, '\0'));
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(before, members(ended));
}

// What the installer writes equals what tar extracts, for the demo
// installer's payload and for a tree with a hard link and long names.
TEST(CatalogueFiles, WritesWhatTarExtracts) {
  TempDir dir;
  runTool({"sh", "-c",
           "gzip -dc '" + std::string(RYV_INSTALLER_ARCHIVE) + "' >'" + dir / "payload.tar" + "'"});
  for (const std::string& archive : {dir / "payload.tar", tarOf(dir, "gnu", true)}) {
    SCOPED_TRACE(archive);
    const std::string byTar = dir / "by-tar";
    const std::string byInstaller = dir / "by-installer";
    ryv::test::removeTree(byTar);
    ryv::test::removeTree(byInstaller);
    makeDir(byTar);
    makeDir(byInstaller, 0700);
    runTool({"tar", "-x", "-f", archive, "-C", byTar, "--strip-components=2", "ryvinst/i18n"});
    ryv::writeCatalogueFiles(readFile(archive), byInstaller);
    // Same names, types and contents; the modes are the installer's own.
    runTool({"diff", "-r", "--no-dereference", byTar, byInstaller});
    runTool({"sh", "-c",
             "test \"$(cd '" + byTar + "' && find . | sort)\" = \"$(cd '" + byInstaller +
                 "' && find . | sort)\""});
  }
}

// Anything but directories and files below ryvinst/i18n, a name leading
// upwards, a hard link to a file that is no catalogue, and members beyond
// the bounds of real catalogues (depth, name length, count) are refused,
// and nothing is written outside the directory.
TEST(CatalogueFiles, RefusesWhatIsNoCatalogue) {
  const struct {
    const char* name;
    std::string setUp;    // run in the tree's directory
    std::string members;  // given to tar
    std::string extra;    // tar options
    const char* says;
  } cases[] = {
      {"a symbolic link", "ln -s /etc ryvinst/i18n/fr", "ryvinst", "",
       "is neither a directory nor a file"},
      {"a named pipe", "mkfifo ryvinst/i18n/pipe", "ryvinst", "",
       "is neither a directory nor a file"},
      {"a name leading upwards", "touch escape", "ryvinst ryvinst/i18n/../../escape", "-P",
       "leads upwards"},
      {"a hard link to the routine", "ln ryvinst/install/coreinstall ryvinst/i18n/de/copy",
       "ryvinst/install ryvinst/i18n", "", "links to no file before it"},
      {"a member 9 levels deep", "mkdir -p ryvinst/i18n/1/2/3/4/5/6/7/8/9", "ryvinst", "",
       "lies more than 8 levels deep"},
      {"a name of 257 bytes", "touch ryvinst/i18n/de/" + std::string(257 - 16, 'n'), "ryvinst",
       "", "name is longer than 256 bytes"},
      {"1025 members",
       "i=0; while [ $i -lt 1024 ]; do : >ryvinst/i18n/de/$i; i=$((i + 1)); done", "ryvinst", "",
       "more than 1024 catalogue members"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string tree = dir / "tree";
    makeDir(tree);
    makeBaseTree(tree);
    runTool({"sh", "-c",
             "cd '" + tree + "' && " + c.setUp + " && tar " + c.extra + " --format=gnu -cf '" +
                 dir / "archive.tar" + "' " + c.members});
    const std::string target = dir / "a/b/target";
    makeDir(dir / "a");
    makeDir(dir / "a/b");
    makeDir(target, 0700);
    ryv::test::expectRaised<ryv::DynError>(
        [&] { ryv::writeCatalogueFiles(readFile(dir / "archive.tar"), target); },
        [&](const ryv::DynError& e) { EXPECT_THAT(e.message(), HasSubstr(c.says)); });
    EXPECT_FALSE(ryv::fs::exists(dir / "escape")) << "written outside";
    EXPECT_FALSE(ryv::fs::exists(dir / "a/escape")) << "written outside";
  }
}

}  // namespace
