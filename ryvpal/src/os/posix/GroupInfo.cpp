/*
 * Looks up a group in the system group database and fills in its name, id and member names, which
 * the stream operator prints. Each constructor sets one key and calls retrieve, which uses the
 * name when it is non-empty and the id otherwise.
 */
#include "ryvpal/GroupInfo.h"

#include <grp.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "ryvpal/Errors.h"

namespace ryv {

GroupInfo::GroupInfo(std::uint32_t id) : gid(id) {
  retrieve();
}

GroupInfo::GroupInfo(std::string groupName) : name(std::move(groupName)) {
  retrieve();
}

void GroupInfo::retrieve() {
  members.clear();
  // Large groups do not fit the first buffer: it grows until the entry does.
  std::vector<char> buffer(128);
  group entry;
  group* found = nullptr;
  // Retries on EINTR; on ERANGE the buffer doubles (128, 256, 512, …) until the entry fits. Any
  // other error raises OsError.
  for (;;) {
    const int error =
        name.empty() ? ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found)
                     : ::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (error == 0) break;
    if (error == ERANGE) {
      buffer.resize(buffer.size() * 2);
    } else if (error != EINTR) {
      RYV_RAISE(OsError(error), "retrieve");
    }
  }
  // A lookup that succeeds but finds no group leaves `found` null, and that raises a separate
  // error.
  if (found == nullptr) RYV_RAISE(RuntimeError("no matching group"), "retrieve");
  // Both keys come from the entry, so a lookup by name also fills in the id, and a lookup by id
  // fills in the name.
  name = entry.gr_name;
  gid = entry.gr_gid;
  for (char** member = entry.gr_mem; *member != nullptr; ++member)
    members.insert(*member);
}

std::ostream& operator<<(std::ostream& os, const GroupInfo& group) {
  os << "Group: " << group.name << " (" << group.gid << ")";
  if (!group.members.empty()) os << "\nMembers:";
  for (const auto& member : group.members)
    os << "\n- " << member;
  return os;
}

}  // namespace ryv
