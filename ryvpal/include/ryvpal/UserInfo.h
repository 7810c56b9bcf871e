#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace ryv {

// A user of the system with its group, home directory and login shell.
class UserInfo {
 public:
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::string name;
  std::string groupName;
  std::string home;
  std::string shell;

  // The process's real and effective user and the login name of its terminal
  // (empty without one); filled by readProcessUsers() at platform start-up.
  static UserInfo m_real_info;
  static UserInfo m_eff_info;
  static std::string m_login_name;

  // Reads the login name and the real and effective user and group ids and
  // resolves both users; a user that cannot be resolved keeps its ids only.
  static void readProcessUsers();

  // Fills the record from the user database, looked up by `name` or else by
  // `uid`; with `takePrimaryGroup` the user's primary group replaces `gid`.
  // An unknown user raises RuntimeError "No such user" (translated).
  void resolve(bool byName, bool takePrimaryGroup);
  // Makes `gid` the effective group, then `uid` the effective user. The
  // supplementary groups stay as they are.
  void setEffectiveProcInfo() const;
};

// "User: name (uid)", "Group: name (gid)", "Home: ...", "Shell: ...", a line each.
std::ostream& operator<<(std::ostream& os, const UserInfo& user);

}  // namespace ryv
