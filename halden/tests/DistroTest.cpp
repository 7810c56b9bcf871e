/*
 * Builds throwaway system roots with FakeSystem, constructs Distro over them with an explicit
 * program search path, and compares what it parsed. The release tests put files under etc/ and
 * compare a one-line summary of the record, and they also require that nothing is written to
 * stderr. The init tests lay out links, directories and programs through FakeSystem::build and
 * compare which probes answer and which init system is chosen. The remaining tests cover the
 * search path and PATH, trailing slashes on the root, endless and unreadable release files, and
 * the process-wide instance against this machine's own files.
 */
#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ThisMachine.h"
#include "distro/Distro.h"

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace ryv {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// A scratch system root holding what a test puts there, with a directory of
// programs of its own as the search path.
class FakeSystem {
 public:
  // bin is created up front so that searchPath always names an existing directory, even when a
  // test adds no program.
  FakeSystem() { test::makeDir(dir_ / "bin"); }

  // Missing parent directories are made first, so a test can write "etc/init/x" without creating
  // etc or etc/init.
  void file(const std::string& relative, const std::string& text = "", mode_t mode = 0644) {
    makeParents(relative);
    test::writeFile(dir_ / relative, text, mode);
  }
  void directory(const std::string& relative) {
    makeParents(relative);
    test::makeDir(dir_ / relative);
  }
  void link(const std::string& relative, const std::string& target) {
    makeParents(relative);
    test::makeLink(dir_ / relative, target);
  }
  // A shell script with mode 0755 counts as an executable program. A plain 0644 file at
  // bin/initctl, as in the "not executable" init case, does not.
  void program(const std::string& name) { file("bin/" + name, "#!/bin/sh\n", 0755); }

  // Builds the entries of `layout`, separated by blanks: "path->target" a
  // link, "path/" a directory, "bin:name" a program on the search path,
  // anything else an empty file.
  void build(const std::string& layout) {
    std::istringstream entries(layout);
    std::string entry;
    // Extraction skips blanks and never yields an empty word, so back() below always has a
    // character and an empty layout builds nothing.
    while (entries >> entry) {
      const auto arrow = entry.find("->");
      // For "sbin/init->/lib/systemd/systemd" this links sbin/init to the target text as given,
      // whether absolute, relative or dangling.
      if (arrow != std::string::npos) {
        link(entry.substr(0, arrow), entry.substr(arrow + 2));
      } else if (entry.back() == '/') {
        directory(entry.substr(0, entry.size() - 1));
      } else if (entry.compare(0, 4, "bin:") == 0) {
        program(entry.substr(4));
      } else {
        file(entry);
      }
    }
  }

  std::string root() const { return dir_.path(); }
  std::string searchPath() const { return dir_ / "bin"; }

 private:
  // Creates each missing ancestor in order, from the path's text up to each slash. For
  // "etc/rc.d/rc0.d" it makes etc, then etc/rc.d, and leaves the last part to the caller.
  void makeParents(const std::string& relative) {
    for (auto slash = relative.find('/'); slash != std::string::npos;
         slash = relative.find('/', slash + 1)) {
      const std::string parent = dir_ / relative.substr(0, slash);
      // The existence check lets directories made earlier, such as the "etc" that release tests
      // create, pass untouched.
      if (::access(parent.c_str(), F_OK) != 0) test::makeDir(parent);
    }
  }

  test::TempDir dir_;
};

// The record in one line: identity, version, "code name", "description",
// privilege tool / init system.
std::string summary(const Distro& distro) {
  std::ostringstream out;
  // The enums go through operator<<, so they read as displayName gives them. For example: Debian
  // 8.1.0 "" "Debian 8.1.0 ()" sudo / Unknown Init System.
  out << distro.m_id << ' ' << distro.m_major << '.' << distro.m_minor << '.' << distro.m_patch
      << " \"" << distro.m_codename << "\" \"" << distro.m_description << "\" " << distro.m_tool
      << " / " << distro.m_init;
  return out.str();
}

struct ReleaseCase {
  const char* name;
  // Names are relative to etc/. Each pair is one file name and its whole contents.
  Files files;  // below etc/
  const char* expected;
};

TEST(DistroRelease, ReleaseFilesGiveIdentityVersionAndTool) {
  const char* const trusty =
      "DISTRIB_ID=Ubuntu\n"
      "DISTRIB_RELEASE=14.04\n"
      "DISTRIB_CODENAME=trusty\n"
      "DISTRIB_DESCRIPTION=\"Ubuntu 14.04.2 LTS\"\n";
  // The release cases lay out no init, so every one of them expects the unknown init system.
  const char* const unknownInit = " / Unknown Init System";
  // Version parts are read as numbers, so "14.04" becomes 14.4.0 and a negative part becomes 0, as
  // in "-1.2.-3" giving 0.2.0. The Debian 5, 6 and 7 rows expect a code name and no escalation
  // tool, while 8.1 expects none and sudo. Red Hat expects a version only from a line of exactly
  // its usual word count.
  const ReleaseCase cases[] = {
      {"Ubuntu lsb-release wins over debian_version",
       {{"lsb-release", trusty}, {"debian_version", "jessie/sid\n"}},
       "Ubuntu 14.4.0 \"trusty\" \"Ubuntu 14.04.2 LTS\" sudo"},
      {"lsb-release with spaces, other lines and single quotes",
       {{"lsb-release",
         "# written by hand\n"
         "\n"
         "  DISTRIB_ID = Ubuntu  \n"
         "DISTRIB_RELEASE= 12.04\n"
         "NO_VALUE=\n"
         "\tDISTRIB_CODENAME =precise=extra\n"
         "DISTRIB_DESCRIPTION = 'Ubuntu 12.04.5 LTS'\n"}},
       "Ubuntu 12.4.0 \"precise\" \"Ubuntu 12.04.5 LTS\" sudo"},
      {"unquoted description keeps its first and last characters",
       {{"lsb-release", "DISTRIB_ID=Ubuntu\nDISTRIB_DESCRIPTION=Ubuntu\n"}},
       "Ubuntu 0.0.0 \"\" \"Ubuntu\" sudo"},
      {"LinuxMint lsb-release is ignored",
       {{"lsb-release",
         "DISTRIB_ID=LinuxMint\nDISTRIB_RELEASE=17.2\nDISTRIB_CODENAME=rafaela\n"
         "DISTRIB_DESCRIPTION=\"Linux Mint 17.2 Rafaela\"\n"},
        {"debian_version", "8.1\n"}},
       "Debian 8.1.0 \"\" \"Debian 8.1.0 ()\" sudo"},
      {"DISTRIB_RELEASE before DISTRIB_ID is ignored",
       {{"lsb-release",
         "DISTRIB_RELEASE=14.04\nDISTRIB_CODENAME=trusty\nDISTRIB_ID=Ubuntu\n"
         "DISTRIB_DESCRIPTION=\"Ubuntu 14.04.2 LTS\"\n"}},
       "Ubuntu 0.0.0 \"\" \"Ubuntu 14.04.2 LTS\" sudo"},
      {"ubuntu-release", {{"ubuntu-release", ""}}, "Ubuntu 0.0.0 \"\" \"\" sudo"},
      {"Debian 7.8",
       {{"debian_version", "7.8\n"}},
       "Debian 7.8.0 \"wheezy\" \"Debian 7.8.0 (wheezy)\" unknown escalation tool"},
      {"Debian 8.1", {{"debian_version", "8.1\n"}}, "Debian 8.1.0 \"\" \"Debian 8.1.0 ()\" sudo"},
      {"Debian 6.0.10 and a second line",
       {{"debian_version", "6.0.10\n9.9.9\n"}},
       "Debian 6.0.10 \"squeeze\" \"Debian 6.0.10 (squeeze)\" unknown escalation tool"},
      {"Debian 5 without line end",
       {{"debian_version", "5"}},
       "Debian 5.0.0 \"lenny\" \"Debian 5.0.0 (lenny)\" unknown escalation tool"},
      {"Debian testing",
       {{"debian_version", "bookworm/sid\n"}},
       "Debian 0.0.0 \"\" \"Debian 0.0.0 ()\" unknown escalation tool"},
      {"negative numbers are no version",
       {{"debian_version", "-1.2.-3\n"}},
       "Debian 0.2.0 \"\" \"Debian 0.2.0 ()\" unknown escalation tool"},
      {"CentOS 7 before its redhat-release",
       {{"centos-release", "CentOS Linux release 7.1.1503 (Core)\n"},
        {"redhat-release", "CentOS Linux release 7.1.1503 (Core)\n"}},
       "CentOS 7.1.1503 \"\" \"CentOS 7.1.1503\" su"},
      {"CentOS 6",
       {{"centos-release", "CentOS  release 6.5 (Final)\n"}},
       "CentOS 6.5.0 \"\" \"CentOS 6.5\" su"},
      {"CentOS version of one piece",
       {{"centos-release", "CentOS Stream release 9\n"}},
       "CentOS 0.0.0 \"\" \"\" su"},
      {"CentOS with release last",
       {{"centos-release", "CentOS Linux release\n"}},
       "CentOS 0.0.0 \"\" \"\" su"},
      {"CentOS without release",
       {{"centos-release", "CentOS Linux 7.1\n"}},
       "CentOS 0.0.0 \"\" \"\" su"},
      {"Red Hat 6.5",
       {{"redhat-release", "Red Hat Enterprise Linux Server release 6.5 (Santiago)\n"}},
       "Red Hat 6.5.0 \"Santiago\" \"Red Hat 6.5 (Santiago)\" su"},
      {"Red Hat in other case, empty code name",
       {{"redhat-release", "RED hat Enterprise Linux AS release 4.9 ()\n"}},
       "Red Hat 4.9.0 \"\" \"Red Hat 4.9 ()\" su"},
      {"Red Hat with seven words",
       {{"redhat-release", "Red Hat Enterprise Linux release 8.4 (Ootpa)\n"}},
       "Red Hat 0.0.0 \"\" \"\" su"},
      {"Arch Linux", {{"arch-release", ""}}, "Arch Linux 0.0.0 \"\" \"Arch Linux\" su"},
      {"Gentoo",
       {{"gentoo-release", "Gentoo Base System release 2.2\n"}},
       "Gentoo 2.2.0 \"\" \"Gentoo 2.2\" su"},
      {"Gentoo without a space", {{"gentoo-release", "Gentoo\n"}}, "Gentoo 0.0.0 \"\" \"\" su"},
      {"openSUSE os-release",
       {{"os-release",
         "NAME=openSUSE\nVERSION=\"13.1 (Bottle)\"\nVERSION_ID=\"13.1\"\nID=opensuse\n"}},
       "openSUSE 13.1.0 \"(Bottle)\" \"13.1 (Bottle)\" su"},
      {"unquoted os-release values",
       {{"os-release", "ID=OpenSUSE\nVERSION=13.2 (Harlequin)\nVERSION_ID=13.2\n"}},
       "openSUSE 13.2.0 \"(Harlequin)\" \"13.2 (Harlequin)\" su"},
      {"SLES os-release",
       {{"os-release",
         "NAME=\"SLES\"\nVERSION=\"12-SP1\"\nVERSION_ID=\"12.1\"\n"
         "PRETTY_NAME=\"SUSE Linux Enterprise Server 12 SP1\"\nID=\"sles\"\n"}},
       "SUSE Linux Enterprise Server 12.1.0 \"\" \"12-SP1\" su"},
      {"SuSE-release 11 SP3",
       {{"SuSE-release",
         "SUSE Linux Enterprise Server 11 (x86_64)\nVERSION = 11\nPATCHLEVEL = 3\n"}},
       "SUSE Linux Enterprise Server 11.3.0 \"\" \"SLES 11 SP3\" su"},
      {"no release file", {{"issue", "Debian GNU/Linux\n"}}, "Unknown 0.0.0 \"\" \"\" su"},
  };
  // Each case gets its own fresh root, so files from one case never leak into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem system;
    system.directory("etc");
    for (const auto& [name, text] : c.files)
      system.file("etc/" + name, text);
    // Parsing must stay silent on odd or broken input. Any message on stderr fails the case.
    test::StderrCapture err;
    const Distro distro(system.root(), system.searchPath());
    EXPECT_EQ("", err.finish());
    EXPECT_EQ(c.expected + std::string(unknownInit), summary(distro));
  }
}

// /etc/os-release decides when the other release files are missing (as in
// many containers) or name another distribution: its ID, then the first
// known ID_LIKE, and VERSION_ID. An ID it does not know is not recognised,
// without a message.
TEST(DistroRelease, OsReleaseDecidesWhenReleaseFilesAreMissingOrDisagree) {
  // The one-part VERSION_ID "12" becomes 12.0.0.
  const std::string debian12 =
      "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n"
      "VERSION_CODENAME=bookworm\nID=debian\n";
  // When debian_version agrees with os-release, its version and its description take over. The
  // Rocky row ends as CentOS through ID_LIKE, whose first word, rhel, gives nothing here, while
  // its own redhat-release wording is not taken as Red Hat.
  const ReleaseCase cases[] = {
      {"Debian with os-release alone",
       {{"os-release", debian12}},
       "Debian 12.0.0 \"bookworm\" \"Debian GNU/Linux 12 (bookworm)\" sudo"},
      {"Debian whose debian_version agrees",
       {{"os-release", debian12}, {"debian_version", "12.11\n"}},
       "Debian 12.11.0 \"\" \"Debian 12.11.0 ()\" sudo"},
      {"Ubuntu without lsb-release",
       {{"debian_version", "bookworm/sid\n"},
        {"os-release",
         "PRETTY_NAME=\"Ubuntu 24.04.1 LTS\"\nID=ubuntu\nID_LIKE=debian\nVERSION_ID=\"24.04\"\n"
         "VERSION_CODENAME=noble\n"}},
       "Ubuntu 24.4.0 \"noble\" \"Ubuntu 24.04.1 LTS\" sudo"},
      {"Rocky with a redhat-release of its own wording",
       {{"redhat-release", "Rocky Linux release 9.2 (Blue Onyx)\n"},
        {"os-release",
         "NAME=\"Rocky Linux\"\nID=\"rocky\"\nID_LIKE=\"rhel centos fedora\"\n"
         "VERSION_ID=\"9.2\"\nPRETTY_NAME=\"Rocky Linux 9.2 (Blue Onyx)\"\n"}},
       "CentOS 9.2.0 \"\" \"Rocky Linux 9.2 (Blue Onyx)\" su"},
      {"a derivative known by ID_LIKE",
       {{"os-release", "ID=raspbian\nID_LIKE=debian\nVERSION_ID=\"11\"\nPRETTY_NAME=Raspbian\n"}},
       "Debian 11.0.0 \"\" \"Raspbian\" sudo"},
      {"openSUSE Leap",
       {{"os-release",
         "NAME=\"openSUSE Leap\"\nVERSION=\"15.5\"\nID=\"opensuse-leap\"\n"
         "VERSION_ID=\"15.5\"\n"}},
       "openSUSE 15.5.0 \"\" \"15.5\" su"},
      {"an ID it does not know",
       {{"os-release", "NAME=Fedora\nVERSION=\"22 (Twenty Two)\"\nID=fedora\nVERSION_ID=22\n"}},
       "Unknown 0.0.0 \"\" \"\" su"},
      {"an unknown ID does not overrule a release file",
       {{"os-release", "ID=somethingelse\n"}, {"debian_version", "12.1\n"}},
       "Debian 12.1.0 \"\" \"Debian 12.1.0 ()\" sudo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem system;
    system.directory("etc");
    for (const auto& [name, text] : c.files)
      system.file("etc/" + name, text);
    test::StderrCapture err;
    const Distro distro(system.root(), system.searchPath());
    EXPECT_EQ("", err.finish());
    EXPECT_EQ(c.expected + std::string(" / Unknown Init System"), summary(distro));
  }
}

// A directory placed at the release file's path makes it unreadable. The identity still follows
// the file name, but the values read as empty: Debian gets 0.0.0, SuSE-release gets "SLES 0 SP0",
// and os-release gives Unknown.
TEST(DistroRelease, UnreadableReleaseFilesGiveAnEmptyRecordQuietly) {
  const struct {
    const char* file;
    DistroId id;
    const char* description;
    EscalationTool tool;  // Debian below 8 proposes none
  } cases[] = {
      {"debian_version", DistroId::Debian, "Debian 0.0.0 ()", EscalationTool::UnknownTool},
      {"os-release", DistroId::Unknown, "", EscalationTool::Su},
      {"SuSE-release", DistroId::Sles, "SLES 0 SP0", EscalationTool::Su},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    FakeSystem system;
    system.directory(std::string("etc/") + c.file);
    test::StderrCapture err;
    const Distro distro(system.root(), system.searchPath());
    EXPECT_EQ("", err.finish());
    EXPECT_EQ(c.id, distro.m_id);
    EXPECT_EQ(c.description, distro.m_description);
    EXPECT_EQ(c.tool, distro.m_tool);
  }
}

// /dev/zero never ends, so the constructor returning at all shows it reads only a bounded part.
// The zero bytes give no version.
TEST(DistroRelease, EndlessReleaseFileIsReadOnlyInPart) {
  FakeSystem system;
  system.link("etc/debian_version", "/dev/zero");
  const Distro distro(system.root(), system.searchPath());
  EXPECT_EQ(DistroId::Debian, distro.m_id);
  EXPECT_EQ("Debian 0.0.0 ()", distro.m_description);
}

// The probes that answer true, by name.
std::string answering(const Distro& distro) {
  std::string names;
  const std::pair<const char*, bool> probes[] = {{"systemd", distro.isSystemd()},
                                                 {"upstart", distro.isUpstart()},
                                                 {"openrc", distro.isOpenRc()},
                                                 {"sysv", distro.isSysV()}};
  for (const auto& [name, answer] : probes) {
    if (!answer) continue;
    if (!names.empty()) names += ' ';
    names += name;
  }
  return names;
}

struct InitCase {
  const char* name;
  const char* layout;  // as FakeSystem::build reads it
  const char* answering;
  InitSystem expected;
};

TEST(DistroInit, FirstProbeThatAnswersDecides) {
  // systemd answers when sbin/init is a link whose target text contains "systemd", even dangling.
  // upstart needs etc/init and an executable initctl on the search path. openrc needs rc-status on
  // the path and rc-update in sbin or on the path. sysv needs an rc0.d directory under etc or
  // etc/rc.d, together with etc/default.
  const InitCase cases[] = {
      {"systemd link wins over everything else",
       "sbin/init->/lib/systemd/systemd etc/init/ etc/rc0.d/ etc/default/ sbin/rc-update "
       "bin:initctl bin:rc-status",
       "systemd upstart openrc sysv", InitSystem::Systemd},
      {"systemd anywhere in a relative target", "sbin/init->../usr/lib/systemd-init", "systemd",
       InitSystem::Systemd},
      {"dangling link to systemd", "sbin/init->/nonexistent/systemd", "systemd",
       InitSystem::Systemd},
      {"Upstart with a regular /sbin/init", "sbin/init etc/init/ bin:initctl", "upstart",
       InitSystem::Upstart},
      {"Upstart with a link to another init", "sbin/init->/sbin/upstart etc/init/ bin:initctl",
       "upstart", InitSystem::Upstart},
      {"/etc/init without initctl", "etc/init/", "", InitSystem::UnknownInit},
      {"initctl that is not executable", "etc/init/ bin/initctl", "", InitSystem::UnknownInit},
      {"OpenRC with /sbin/rc-update", "sbin/rc-update bin:rc-status", "openrc", InitSystem::OpenRc},
      {"OpenRC with rc-update on the path", "bin:rc-status bin:rc-update", "openrc",
       InitSystem::OpenRc},
      {"rc-status without rc-update leaves it to System V", "bin:rc-status etc/rc0.d/ etc/default/",
       "sysv", InitSystem::SysV},
      {"rc-update without rc-status", "sbin/rc-update bin:rc-update", "", InitSystem::UnknownInit},
      {"System V with /etc/rc.d/rc0.d", "etc/rc.d/rc0.d/ etc/default/", "sysv", InitSystem::SysV},
      {"/etc/rc.d/rc0.d without /etc/default", "etc/rc.d/rc0.d/", "", InitSystem::UnknownInit},
      {"/etc/default alone", "etc/default/", "", InitSystem::UnknownInit},
      {"nothing at all", "", "", InitSystem::UnknownInit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem system;
    system.build(c.layout);
    const Distro distro(system.root(), system.searchPath());
    EXPECT_EQ(c.answering, answering(distro));
    EXPECT_EQ(c.expected, distro.m_init);
  }
  EXPECT_EQ("Unknown Init System", displayName(InitSystem::UnknownInit));
}

// An empty path finds no program. Empty entries and missing directories in a path are skipped, so
// "::/nonexistent:bin:" still finds initctl.
TEST(DistroInit, ProgramsAreSearchedAlongTheGivenPathOrPATH) {
  FakeSystem system;
  system.directory("etc/init");
  system.program("initctl");
  const std::string bin = system.searchPath();
  EXPECT_EQ(InitSystem::UnknownInit, Distro(system.root(), "").m_init);
  EXPECT_EQ(InitSystem::UnknownInit, Distro(system.root(), "/nonexistent:/usr/bin").m_init);
  EXPECT_EQ(InitSystem::Upstart, Distro(system.root(), "::/nonexistent:" + bin + ":").m_init);
  {
    // Without an explicit path, the constructor uses processSearchPath, which returns PATH, or ""
    // when PATH is unset, as the second block checks.
    test::EnvGuard path("PATH", bin.c_str());
    EXPECT_EQ(bin, Distro::processSearchPath());
    EXPECT_EQ(InitSystem::Upstart, Distro(system.root()).m_init);
  }
  {
    test::EnvGuard path("PATH", nullptr);
    EXPECT_EQ("", Distro::processSearchPath());
    EXPECT_EQ(InitSystem::UnknownInit, Distro(system.root()).m_init);
  }
}

// "root//" must give the same results as root, for the release file and for the systemd link
// alike.
TEST(DistroRoot, TrailingSlashesOfTheRootAreIgnored) {
  FakeSystem system;
  system.file("etc/gentoo-release", "Gentoo Base System release 2.2\n");
  system.link("sbin/init", "/lib/systemd/systemd");
  const Distro distro(system.root() + "//", system.searchPath());
  EXPECT_EQ(DistroId::Gentoo, distro.m_id);
  EXPECT_EQ("Gentoo 2.2", distro.m_description);
  EXPECT_EQ(InitSystem::Systemd, distro.m_init);
}

// The expectations come from this machine's own files. Debian 7 and older,
// which propose no privilege tool, are the fixture rows of the release table.
TEST(DistroSystem, InstanceDescribesThisMachine) {
  const test::ThisMachine machine = test::readThisMachine();
  if (!machine.debian) GTEST_SKIP() << "not a Debian system";

  test::StderrCapture err;
  const Distro& distro = Distro::instance();
  EXPECT_EQ("", err.finish());
  // instance() returns the same object on every call, so the record is built once per process.
  EXPECT_EQ(&distro, &Distro::instance());

  EXPECT_EQ(DistroId::Debian, distro.m_id);
  EXPECT_EQ(machine.major, distro.m_major);
  EXPECT_EQ(machine.minor, distro.m_minor);
  EXPECT_EQ(machine.patch, distro.m_patch);
  EXPECT_EQ(machine.description(), distro.m_description);
  // Debian 8 and later proposes sudo. Debian 7 and older proposes no privilege tool.
  EXPECT_EQ(machine.major > 7 ? EscalationTool::Sudo : EscalationTool::UnknownTool, distro.m_tool);
  if (machine.systemdInit) {
    EXPECT_EQ(InitSystem::Systemd, distro.m_init);
  } else {
    EXPECT_NE(InitSystem::Systemd, distro.m_init);
  }
}

}  // namespace
}  // namespace ryv
