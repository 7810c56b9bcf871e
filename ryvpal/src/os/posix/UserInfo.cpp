/*
 * Completes user records from the password database and keeps the process's login name and its
 * real and effective users in static members, which readProcessUsers fills. resolve completes a
 * record from its uid or its name and then finds its group name through GroupInfo.
 * setEffectiveProcInfo switches the process's effective ids to those of a record.
 */
#include "ryvpal/UserInfo.h"

#include <pwd.h>
#include <unistd.h>

#include "ryvpal/Errors.h"
#include "ryvpal/GroupInfo.h"
#include "ryvpal/Text.h"

namespace ryv {

UserInfo UserInfo::m_real_info;
UserInfo UserInfo::m_eff_info;
std::string UserInfo::m_login_name;

namespace {

// A record of the two ids, resolved when the user database knows them.
UserInfo processUser(uid_t uid, gid_t gid) {
  UserInfo user;
  user.uid = uid;
  user.gid = gid;
  // resolve works on a copy, because it may set the name, home and shell before GroupInfo raises.
  // On failure the caller gets only the bare ids.
  UserInfo resolved = user;
  try {
    resolved.resolve(false, false);
    return resolved;
  } catch (const Exception&) {
    return user;
  }
}

}  // namespace

void UserInfo::readProcessUsers() {
  char login[256];
  // If getlogin_r fails, the login name is left empty rather than raising.
  m_login_name = ::getlogin_r(login, sizeof login) == 0 ? login : "";
  m_real_info = processUser(::getuid(), ::getgid());
  m_eff_info = processUser(::geteuid(), ::getegid());
}

void UserInfo::resolve(bool byName, bool takePrimaryGroup) {
  passwd entry;
  passwd* found = nullptr;
  // The entry's strings live in this buffer, and they are copied into the record before the
  // function returns.
  char buffer[2048];
  checkErrorNumber(byName ? ::getpwnam_r(name.c_str(), &entry, buffer, sizeof buffer, &found)
                          : ::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found),
                   "resolve");
  if (found == nullptr) RYV_RAISE(RuntimeError(palText("No such user")), "resolve");
  if (byName) {
    uid = entry.pw_uid;
  } else {
    name = entry.pw_name;
  }
  // With takePrimaryGroup false, the record keeps the gid it already had; processUser relies on
  // this to keep the process's own gid.
  if (takePrimaryGroup) gid = entry.pw_gid;
  home = entry.pw_dir;
  shell = entry.pw_shell;
  groupName = GroupInfo(gid).name;
}

void UserInfo::setEffectiveProcInfo() const {
  // The group is changed first, because once the effective uid stops being root the process may no
  // longer be allowed to change its gid.
  checkCall(::setegid(gid), "setEffectiveProcInfo");
  checkCall(::seteuid(uid), "setEffectiveProcInfo");
}

std::ostream& operator<<(std::ostream& os, const UserInfo& user) {
  return os << "User: " << user.name << " (" << user.uid << ")\n"
            << "Group: " << user.groupName << " (" << user.gid << ")\n"
            << "Home: " << user.home << "\n"
            << "Shell: " << user.shell << "\n";
}

}  // namespace ryv
