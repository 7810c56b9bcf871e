#pragma once

#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>

#include "ryvpal/NoCopy.h"
#include "ryvpal/fs/Path.h"

namespace ryv {

// The recognised Linux distributions; Unknown and above name none.
enum class DistroId : std::uint32_t {
  Ubuntu,
  Debian,
  CentOS,
  RedHat,
  ArchLinux,
  Gentoo,
  OpenSuse,
  Sles,
  Unknown
};

// The init systems told apart; UnknownInit and above name none.
enum class InitSystem : std::uint32_t { Systemd, Upstart, SysV, OpenRc, UnknownInit };

// The tools for gaining root rights; UnknownTool and above name none.
enum class EscalationTool : std::uint32_t { Su, Sudo, UnknownTool };

// The release file below /etc that identifies each distribution, indexed by
// DistroId. The last entry only fills the Unknown slot and is never probed.
inline constexpr const char* kReleaseFiles[] = {
    "ubuntu-release", "debian_version", "centos-release", "redhat-release", "arch-release",
    "gentoo-release", "os-release",     "SuSE-release",   "bAd_FiLeNaMe",
};
static_assert(std::size(kReleaseFiles) == static_cast<std::size_t>(DistroId::Unknown) + 1,
              "a release file per distribution, then the one for Unknown");

// The distribution the program runs on, its version, its init system and the
// privilege tool that suits it. Detection only reads files and searches
// program names; it never runs a program.
class Distro : private NoCopy {
 public:
  DistroId m_id = DistroId::Unknown;
  EscalationTool m_tool = EscalationTool::UnknownTool;
  InitSystem m_init = InitSystem::UnknownInit;
  std::uint64_t m_major = 0;
  std::uint64_t m_minor = 0;
  std::uint64_t m_patch = 0;
  std::string m_codename;
  // The human-readable version text.
  std::string m_description;

  // The record of this machine (root "/", programs on PATH), detected on the
  // first call and kept until the process ends.
  static const Distro& instance();
  // The value of PATH, empty when it is unset.
  static std::string processSearchPath();

  // Detects the system whose files lie below `root` ("/" for this machine),
  // searching programs along `searchPath` (directories separated by ":").
  // A failing detection is reported on standard error and leaves the fields
  // set so far.
  explicit Distro(fs::Path root = "/", std::string searchPath = processSearchPath());

  // Reads etc/lsb-release below the root; true when it identified the distribution.
  bool scanLsbRelease();
  // Reads the version from `file`, the release file of m_id.
  void scanVersionInfo(const fs::Path& file);

  bool isSystemd() const;
  bool isUpstart() const;
  bool isOpenRc() const;
  bool isSysV() const;

 private:
  void detect();
  EscalationTool proposedTool() const;
  InitSystem detectInit() const;

  void scanDebian(const fs::Path& file);
  void scanCentOs(const fs::Path& file);
  void scanRedHat(const fs::Path& file);
  void scanGentoo(const fs::Path& file);
  // The version from os-release, which named the distribution.
  void scanOsRelease(const fs::Path& file);
  void scanSuseRelease(const fs::Path& file);

  // `relative` below the root directory.
  fs::Path below(const std::string& relative) const;
  // The full path of the executable `name` on the search path, empty when there is none.
  std::string findProgram(const std::string& name) const;

  fs::Path root_;
  std::string searchPath_;
};

// Whether a text is shown in the user's language or kept in English, as in
// machine-readable output.
enum class Language { Translated, English };

std::string displayName(DistroId id, Language language = Language::Translated);
std::string displayName(InitSystem init);
std::string displayName(EscalationTool tool, Language language = Language::Translated);

std::ostream& operator<<(std::ostream& os, DistroId id);
std::ostream& operator<<(std::ostream& os, InitSystem init);
std::ostream& operator<<(std::ostream& os, EscalationTool tool);

}  // namespace ryv
