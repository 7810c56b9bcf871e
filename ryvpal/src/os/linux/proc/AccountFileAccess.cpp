/*
 * Gives the calling thread the file-system identity of another account for the object's lifetime:
 * its fs uid, fs gid and supplementary groups. The constructor saves the current three, switches
 * to the account's, and puts the old ones back if switching fails; the destructor restores them
 * and only reports a failure on stderr, so it never throws.
 */
#include "ryvpal/proc/AccountFileAccess.h"

#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "ryvpal/Errors.h"
#include "ryvpal/Report.h"

namespace ryv::proc {

namespace {

// The system call itself: glibc's setgroups changes every thread of the
// process, the kernel's only the calling one, as setfsuid and setfsgid do.
int setThreadGroups(const std::vector<gid_t>& groups) {
  return static_cast<int>(::syscall(SYS_setgroups, groups.size(), groups.data()));
}

std::vector<gid_t> currentGroups() {
  // A first call with size 0 only counts the groups; the second may fill fewer, so the vector is
  // cut to what it filled.
  const int count = checkCall(::getgroups(0, nullptr), "AccountFileAccess");
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  groups.resize(static_cast<std::size_t>(
      checkCall(::getgroups(count, groups.data()), "AccountFileAccess")));
  return groups;
}

// setfsuid and setfsgid tell failure only by the identity that holds after.
void setFsIds(uid_t uid, gid_t gid) {
  ::setfsgid(gid);
  ::setfsuid(uid);
  if (static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) != uid ||
      static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) != gid) {
    RYV_RAISE(OsError(EPERM), "AccountFileAccess");
  }
}

}  // namespace

AccountFileAccess::AccountFileAccess(uid_t account)
    : savedUid_(static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1)))),
      savedGid_(static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1)))),
      savedGroups_(currentGroups()) {
  passwd entry;
  passwd* found = nullptr;
  // The buffer holds the entry's strings; a lookup error, including a buffer too small, fails as
  // "No such user" just like an unknown account.
  std::string buffer(16384, '\0');
  if (::getpwuid_r(account, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    RYV_RAISE(RuntimeError("No such user"), "AccountFileAccess");
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // getgrouplist returns -1 when the vector is too small and sets count to the size needed; the
  // loop grows the vector and retries.
  while (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) == -1)
    groups.resize(static_cast<std::size_t>(count));
  groups.resize(static_cast<std::size_t>(count));
  // If the groups cannot be set nothing has changed yet, so there is nothing to restore.
  if (setThreadGroups(groups) != 0) RYV_RAISE(OsError(), "AccountFileAccess");
  try {
    setFsIds(account, entry.pw_gid);
  } catch (const Exception&) {
    // The groups were already switched, so ids and groups both go back before the error
    // propagates.
    setFsIds(savedUid_, savedGid_);
    setThreadGroups(savedGroups_);
    throw;
  }
}

AccountFileAccess::~AccountFileAccess() {
  try {
    setFsIds(savedUid_, savedGid_);
    // Ids are restored first; the group call reports failure only by its return value, so it is
    // checked separately.
    if (setThreadGroups(savedGroups_) != 0) RYV_RAISE(OsError(), "~AccountFileAccess");
  } catch (const Exception& e) {
    reportOnStderr("Taking back the process's file identity failed:\n", e);
  }
}

}  // namespace ryv::proc
