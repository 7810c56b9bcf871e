// Which init system runs, told from the files it leaves and the programs it
// brings. No probe reports an error: whatever cannot be read counts as absent.
#include "distro/Distro.h"

#include "ryvpal/Exception.h"
#include "ryvpal/fs/Ops.h"

namespace ryv {

namespace {

bool present(const fs::Path& path) {
  try {
    return fs::exists(path);
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

std::string Distro::findProgram(const std::string& name) const {
  return fs::findProgramOn(name, searchPath_);
}

bool Distro::isSystemd() const {
  try {
    return fs::readlink(below("sbin/init")).find("systemd") != std::string::npos;
  } catch (const Exception&) {
    return false;  // missing, or not a link
  }
}

bool Distro::isUpstart() const {
  return present(below("etc/init")) && !findProgram("initctl").empty();
}

bool Distro::isOpenRc() const {
  return !findProgram("rc-status").empty() &&
         (present(below("sbin/rc-update")) || !findProgram("rc-update").empty());
}

bool Distro::isSysV() const {
  return (present(below("etc/rc0.d")) || present(below("etc/rc.d/rc0.d"))) &&
         present(below("etc/default"));
}

InitSystem Distro::detectInit() const {
  if (isSystemd()) return InitSystem::Systemd;
  if (isUpstart()) return InitSystem::Upstart;
  if (isOpenRc()) return InitSystem::OpenRc;
  if (isSysV()) return InitSystem::SysV;
  return InitSystem::UnknownInit;
}

}  // namespace ryv
