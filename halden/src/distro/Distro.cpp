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

std::string lowerCase(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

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
  try {
    detect();
  } catch (const Exception& e) {
    std::cerr << "Failed to get distro information:\n" << fullReport(e) << '\n';
  }
}

fs::Path Distro::below(const std::string& relative) const {
  return root_.str() == "/" ? fs::Path("/" + relative) : root_ / relative;
}

void Distro::detect() {
  const fs::Path base = below("etc");
  fs::Path releaseFile;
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
  if (releaseFile.empty()) {
    m_tool = EscalationTool::Su;
  } else {
    scanVersionInfo(releaseFile);
    m_tool = proposedTool();
  }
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
    if (key == "DISTRIB_ID") {
      if (value == "Ubuntu") m_id = DistroId::Ubuntu;
    } else if (m_id == DistroId::Unknown) {
      continue;  // settings before the identity do not count
    } else if (key == "DISTRIB_RELEASE") {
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
  static const char* const kCodenames[] = {"lenny", "squeeze", "wheezy"};  // versions 5 to 7
  if (m_major >= 5 && m_major <= 7) m_codename = kCodenames[m_major - 5];
  m_description = "Debian " + decimal(m_major) + "." + decimal(m_minor) + "." + decimal(m_patch) +
                  " (" + m_codename + ")";
}

void Distro::scanCentOs(const fs::Path& file) {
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
  if (line.size() < 8 || lowerCase(line[0]) != "red" || lowerCase(line[1]) != "hat") return;
  release::scanNumbers(line[6], "%zd.%zd", {&m_major, &m_minor});
  if (line[7].size() > 2) m_codename = line[7].substr(1, line[7].size() - 2);
  m_description = "Red Hat " + decimal(m_major) + "." + decimal(m_minor) + " (" + m_codename + ")";
}

void Distro::scanGentoo(const fs::Path& file) {
  const std::string line = release::firstLine(file);
  const auto space = line.rfind(' ');
  if (space == std::string::npos) return;
  release::scanNumbers(line.substr(space + 1), "%zd.%zd", {&m_major, &m_minor});
  m_description = "Gentoo " + decimal(m_major) + "." + decimal(m_minor);
}

void Distro::scanOsRelease(const fs::Path& file) {
  for (const std::string& line : release::readLines(file)) {
    std::string key, value;
    if (!release::splitSetting(line, key, value)) continue;
    if (key == "ID") {
      std::string id = value;
      const std::string name = lowerCase(trim(id, '"'));
      if (name == "sles") {
        m_id = DistroId::Sles;
      } else if (name != "opensuse") {
        RYV_RAISE(DynError("Expected OpenSUSE but got ", nullptr) << value, "scanVersionInfo");
      }
    } else if (key == "VERSION") {
      // "13.1 (Bottle)"
      const std::string text = release::unquoted(value);
      std::vector<std::string> pieces;
      split(text, ' ', pieces, false, true);
      if (pieces.size() >= 2) m_codename = pieces[1];
      m_description = text;
    } else if (key == "VERSION_ID") {
      release::scanNumbers(release::unquoted(value), "%zd.%zd", {&m_major, &m_minor});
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
  m_description = "SLES " + decimal(m_major) + " SP" + decimal(m_minor);
}

}  // namespace ryv
