#pragma once

#include <cstdint>
#include <ostream>
#include <set>
#include <string>

namespace ryv {

// A group of the system with its members.
class GroupInfo {
 public:
  // Both look the group up at once (retrieve()).
  explicit GroupInfo(std::uint32_t id);
  explicit GroupInfo(std::string groupName);

  // Fills the record from the group database, looked up by `name` when it is
  // not empty, else by `gid`. An unknown group raises RuntimeError
  // "no matching group".
  void retrieve();

  std::string name;
  std::uint32_t gid = 0;
  std::set<std::string> members;
};

// "Group: name (gid)", then "\nMembers:" and "\n- member" for each member.
std::ostream& operator<<(std::ostream& os, const GroupInfo& group);

}  // namespace ryv
