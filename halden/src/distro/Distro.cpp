/*
 * Detects the distribution, its version, a privilege tool and the init system from files below a
 * root directory. The constructor runs detect(), which first tries lsb-release, then the first
 * per-distribution release file found in DistroId order, and then lets os-release override that
 * choice. The release file that wins is parsed by the scanner that matches m_id, and every scanner
 * writes the public fields directly. A failure thrown part-way therefore leaves whatever fields
 * were already set, and instance() keeps one such record for "/" until the process ends.
 */
#include "distro/Distro.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <utility>
#include <vector>

#include "distro/ReleaseText.h"
#include "ryvpal/Errors.h"
#include "ryvpal/Strings.h"
#include "ryvpal/fs/Ops.h"

namespace ryv {

namespace {

// Versions are shown in their signed decimal form.
std::string decimal(std::uint64_t number) {
  return std::to_string(static_cast<std::int64_t>(number));
}

// tolower must get an unsigned char value, since a negative char would be outside its domain.
std::string lowerCase(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The distribution an os-release ID names; Unknown for others.
DistroId distroOfOsId(const std::string& id) {
  // Several IDs map to one distribution, so Rocky and AlmaLinux count as CentOS; matching is
  // exact, and callers lower-case the ID first.
  static const struct {
    const char* id;
    DistroId distro;
  } kIds[] = {
      {"debian", DistroId::Debian},
      {"ubuntu", DistroId::Ubuntu},
      {"rhel", DistroId::RedHat},
      {"centos", DistroId::CentOS},
      {"rocky", DistroId::CentOS},
      {"almalinux", DistroId::CentOS},
      {"sles", DistroId::Sles},
      {"opensuse", DistroId::OpenSuse},
      {"opensuse-leap", DistroId::OpenSuse},
      {"opensuse-tumbleweed", DistroId::OpenSuse},
      {"gentoo", DistroId::Gentoo},
      {"arch", DistroId::ArchLinux},
  };
  for (const auto& known : kIds) {
    if (id == known.id) return known.distro;
  }
  return DistroId::Unknown;
}

// The distribution os-release names by its ID, else by the first of its
// ID_LIKE that is known; Unknown without one or without the file.
DistroId osReleaseDistro(const fs::Path& file) {
  // A later ID or ID_LIKE line overwrites an earlier one. ID=linuxmint with ID_LIKE="ubuntu
  // debian" gives Ubuntu, because ID_LIKE is walked in order only while the result is still
  // Unknown.
  std::string id, like;
  for (const std::string& line : release::readLines(file)) {
    std::string key, value;
    if (!release::splitSetting(line, key, value)) continue;
    if (key == "ID") id = lowerCase(release::unquoted(value));
    if (key == "ID_LIKE") like = lowerCase(release::unquoted(value));
  }
  DistroId distro = distroOfOsId(id);
  for (const std::string& other : release::words(like)) {
    if (distro != DistroId::Unknown) break;
    distro = distroOfOsId(other);
  }
  return distro;
}

}  // namespace

// The function-local static is constructed once, on the first call, with the default root "/" and
// the current PATH.
const Distro& Distro::instance() {
  static const Distro record;
  return record;
}

std::string Distro::processSearchPath() {
  const char* path = std::getenv("PATH");
  return path ? path : "";
}

Distro::Distro(fs::Path root, std::string searchPath)
    : root_(std::move(root)), searchPath_(std::move(searchPath)) {
  root_.strip();
  // Only ryv Exceptions are caught and reported; any other exception leaves the constructor.
  try {
    detect();
  } catch (const Exception& e) {
    std::cerr << "Failed to get distro information:\n" << fullReport(e) << '\n';
  }
}

fs::Path Distro::below(const std::string& relative) const {
  // For the root "/" the path is formed as "/" + relative; any other root has `relative` joined
  // beneath it.
  return root_.str() == "/" ? fs::Path("/" + relative) : root_ / relative;
}

void Distro::detect() {
  const fs::Path base = below("etc");
  const fs::Path osRelease = base / "os-release";
  fs::Path releaseFile;
  // lsb-release only identifies Ubuntu, so on any other system the loop below picks the first
  // existing release file in enum order. Because os-release sits in the OpenSuse slot, a system
  // with nothing but os-release comes out of the loop as OpenSuse.
  if (scanLsbRelease()) {
    releaseFile = base / "lsb-release";
  } else {
    for (std::uint32_t index = 0; index < static_cast<std::uint32_t>(DistroId::Unknown); ++index) {
      const fs::Path candidate = base / kReleaseFiles[index];
      if (fs::exists(candidate)) {
        releaseFile = candidate;
        m_id = static_cast<DistroId>(index);
        break;
      }
    }
  }
  // os-release decides when it is the only release file found (it names
  // every distribution, not just openSUSE) or when it names another
  // distribution than the release file: containers often lack the others.
  if (!releaseFile.empty() && fs::exists(osRelease)) {
    const DistroId named = osReleaseDistro(osRelease);
    // Example: a container with only /etc/os-release saying ID=debian is first OpenSuse, becomes
    // Debian here, and is then read with scanOsRelease. If os-release names no known distribution,
    // the release file is dropped and the result is Unknown.
    if (releaseFile == osRelease || (named != DistroId::Unknown && named != m_id)) {
      m_id = named;
      // These values may have come from lsb-release for the replaced identity, so they are cleared
      // before os-release is read.
      m_major = m_minor = m_patch = 0;
      m_codename.clear();
      m_description.clear();
      releaseFile = named == DistroId::Unknown ? fs::Path() : osRelease;
    }
  }
  if (releaseFile.empty()) {
    // Without a release file the version stays 0.0.0 and su is proposed.
    m_tool = EscalationTool::Su;
  } else {
    if (releaseFile == osRelease) {
      scanOsRelease(releaseFile);
    } else {
      scanVersionInfo(releaseFile);
    }
    // For Debian 7 and older, proposedTool returns m_tool unchanged, which here is still
    // UnknownTool.
    m_tool = proposedTool();
  }
  // The init system is probed whatever distribution was found, including none.
  m_init = detectInit();
}

EscalationTool Distro::proposedTool() const {
  switch (m_id) {
    case DistroId::Ubuntu:
      return EscalationTool::Sudo;
    case DistroId::Debian:
      // Older Debian systems get no proposal: the user chooses with --sudo.
      return m_major > 7 ? EscalationTool::Sudo : m_tool;
    default:
      return EscalationTool::Su;
  }
}

bool Distro::scanLsbRelease() {
  const fs::Path file = below("etc/lsb-release");
  if (!fs::exists(file)) return false;
  for (const std::string& line : release::readLines(file)) {
    std::string key, value;
    if (!release::splitSetting(line, key, value)) continue;
    // Only DISTRIB_ID=Ubuntu sets an identity; any other value leaves m_id Unknown, so the
    // function returns false and the release-file loop decides.
    if (key == "DISTRIB_ID") {
      if (value == "Ubuntu") m_id = DistroId::Ubuntu;
    } else if (m_id == DistroId::Unknown) {
      continue;  // settings before the identity do not count
    } else if (key == "DISTRIB_RELEASE") {
      // "14.04" gives major 14 and minor 4.
      if (m_id == DistroId::Ubuntu) release::scanNumbers(value, "%zd.%zd", {&m_major, &m_minor});
    } else if (key == "DISTRIB_CODENAME") {
      m_codename = value;
    } else if (key == "DISTRIB_DESCRIPTION") {
      m_description = release::unquoted(value);
    }
  }
  return m_id != DistroId::Unknown;
}

void Distro::scanVersionInfo(const fs::Path& file) {
  switch (m_id) {
    case DistroId::Debian:
      scanDebian(file);
      break;
    case DistroId::CentOS:
      scanCentOs(file);
      break;
    case DistroId::RedHat:
      scanRedHat(file);
      break;
    case DistroId::ArchLinux:
      m_description = "Arch Linux";
      break;
    case DistroId::Gentoo:
      scanGentoo(file);
      break;
    case DistroId::OpenSuse:
      // The OpenSuse slot's release file is os-release, so its parser applies.
      scanOsRelease(file);
      break;
    case DistroId::Sles:
      scanSuseRelease(file);
      break;
    case DistroId::Ubuntu:
    case DistroId::Unknown:
      break;  // lsb-release told everything there is
  }
}

void Distro::scanDebian(const fs::Path& file) {
  release::scanNumbers(release::firstLine(file), "%zd.%zd.%zd", {&m_major, &m_minor, &m_patch});
  // Codenames are only known for 5 to 7, indexed by m_major - 5 (6 gives "squeeze"); any other
  // major leaves m_codename as it was.
  static const char* const kCodenames[] = {"lenny", "squeeze", "wheezy"};  // versions 5 to 7
  if (m_major >= 5 && m_major <= 7) m_codename = kCodenames[m_major - 5];
  m_description = "Debian " + decimal(m_major) + "." + decimal(m_minor) + "." + decimal(m_patch) +
                  " (" + m_codename + ")";
}

void Distro::scanCentOs(const fs::Path& file) {
  // "CentOS Linux release 7.5.1804 (Core)" gives 7, 5 and 1804, described as "CentOS 7.5.1804"; a
  // version of one piece or of four pieces sets nothing.
  const std::vector<std::string> line = release::words(release::firstLine(file));
  if (line.size() < 3) return;
  const auto keyword = std::find(line.begin(), line.end(), "release");
  if (keyword == line.end() || keyword + 1 == line.end()) return;
  std::vector<std::string> pieces;
  split(*(keyword + 1), '.', pieces);
  if (pieces.size() != 2 && pieces.size() != 3) return;
  release::extractNumber(pieces[0], m_major);
  release::extractNumber(pieces[1], m_minor);
  m_description = "CentOS " + decimal(m_major) + "." + decimal(m_minor);
  if (pieces.size() == 3) {
    release::extractNumber(pieces[2], m_patch);
    m_description += "." + decimal(m_patch);
  }
}

void Distro::scanRedHat(const fs::Path& file) {
  // "Red Hat Enterprise Linux Server release 6.5 (Santiago)"
  const std::vector<std::string> line = release::words(release::firstLine(file));
  // Positions are fixed: word 6 is the version and word 7 the parenthesised codename, so the line
  // needs at least eight words and must begin "red hat" in any case.
  if (line.size() < 8 || lowerCase(line[0]) != "red" || lowerCase(line[1]) != "hat") return;
  release::scanNumbers(line[6], "%zd.%zd", {&m_major, &m_minor});
  // Dropping the first and last characters turns "(Santiago)" into "Santiago"; a word of two
  // characters or fewer leaves the codename empty.
  if (line[7].size() > 2) m_codename = line[7].substr(1, line[7].size() - 2);
  m_description = "Red Hat " + decimal(m_major) + "." + decimal(m_minor) + " (" + m_codename + ")";
}

void Distro::scanGentoo(const fs::Path& file) {
  const std::string line = release::firstLine(file);
  const auto space = line.rfind(' ');
  if (space == std::string::npos) return;
  // The version is the last word: "Gentoo Base System release 2.2" gives 2.2; a line without a
  // space sets nothing.
  release::scanNumbers(line.substr(space + 1), "%zd.%zd", {&m_major, &m_minor});
  m_description = "Gentoo " + decimal(m_major) + "." + decimal(m_minor);
}

void Distro::scanOsRelease(const fs::Path& file) {
  // SUSE's own form: the version and its code name in VERSION.
  const bool suse = m_id == DistroId::OpenSuse || m_id == DistroId::Sles;
  for (const std::string& line : release::readLines(file)) {
    std::string key, value;
    if (!release::splitSetting(line, key, value)) continue;
    if (key == "VERSION_ID") {
      // VERSION_ID "13.1" gives major 13 and minor 1 for every distribution.
      release::scanNumbers(release::unquoted(value), "%zd.%zd", {&m_major, &m_minor});
    } else if (suse && key == "VERSION") {
      // "13.1 (Bottle)"
      const std::string text = release::unquoted(value);
      std::vector<std::string> pieces;
      split(text, ' ', pieces, false, true);
      // The codename is the second piece the split yields, and the whole VERSION text becomes the
      // description.
      if (pieces.size() >= 2) m_codename = pieces[1];
      m_description = text;
    } else if (!suse && key == "VERSION_CODENAME") {
      m_codename = release::unquoted(value);
    } else if (!suse && key == "PRETTY_NAME") {
      m_description = release::unquoted(value);
    }
  }
}

void Distro::scanSuseRelease(const fs::Path& file) {
  for (const std::string& line : release::readLines(file)) {
    std::string key, value;
    if (!release::splitSetting(line, key, value)) continue;
    if (key == "VERSION") {
      release::scanNumbers(value, "%zd", {&m_major});
    } else if (key == "PATCHLEVEL") {
      release::scanNumbers(value, "%zd", {&m_minor});
    }
  }
  // The description is set even when neither key appears, which gives "SLES 0 SP0"; VERSION 12
  // with PATCHLEVEL 1 gives "SLES 12 SP1".
  m_description = "SLES " + decimal(m_major) + " SP" + decimal(m_minor);
}

}  // namespace ryv
