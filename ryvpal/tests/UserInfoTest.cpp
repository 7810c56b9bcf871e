/*
 * Tests UserInfo and GroupInfo against the system's user and group databases: lookups by id and by
 * name, the text their operator<< writes, error texts for unknown entries (one of them
 * translated), the process's real and effective users, and switching effective ids. Steps that
 * change process ids run in forked children through runInChild or runAsTestAccount, and their exit
 * codes say which check failed. TemporaryGroups adds lines to /etc/group for one test and removes
 * them when destroyed, so that a group with a member list far longer than usual can be looked up.
 */
#include <fcntl.h>
#include <grp.h>
#include <libintl.h>
#include <pwd.h>
#include <shadow.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ExpectRaised.h"
#include "TestSupport.h"
#include "ryvpal/Errors.h"
#include "ryvpal/Format.h"
#include "ryvpal/GroupInfo.h"
#include "ryvpal/UserInfo.h"

namespace {

using ryv::GroupInfo;
using ryv::UserInfo;

// Renders a record through its operator<<, so that a test can compare the whole printed text at
// once.
template <class Record>
std::string textOf(const Record& record) {
  std::ostringstream out;
  out << record;
  return out.str();
}

// A user id without an entry in the user database.
uid_t unknownUid() {
  // Counts down from 3999999 and returns the first id getpwuid does not know; on a system whose
  // ids stay small that is 3999999 itself.
  uid_t uid = 3999999;
  while (::getpwuid(uid) != nullptr)
    --uid;
  return uid;
}

// A group id without an entry in the group database, at or below `from`.
// Tests that add groups search from their own start, so that a test running
// at the same time never finds the id another one is about to add.
gid_t unknownGid(gid_t from = 3999999) {
  gid_t gid = from;
  while (::getgrgid(gid) != nullptr)
    --gid;
  return gid;
}

// Runs `body` in a forked child with this process's rights and returns its
// exit code (128 + the signal number for a child killed by one).
TEST(UserInfo, ResolvesRootByIdAndByName) {
  const passwd* root = ::getpwuid(0);
  ASSERT_NE(nullptr, root);
  const std::string expected = std::string("User: root (0)\nGroup: root (0)\nHome: ") +
                               root->pw_dir + "\nShell: " + root->pw_shell + "\n";
  for (bool byName : {false, true}) {
    SCOPED_TRACE(byName ? "by name" : "by id");
    UserInfo user;
    // By name, the uid 4242 and the gid 4242 set below are values that resolve must replace from
    // the entry; by id, only the gid 4242 is, and resolve(…, true) turns it into root's primary
    // gid 0.
    if (byName) {
      user.name = "root";
      user.uid = 4242;
    } else {
      user.uid = 0;
    }
    user.gid = 4242;
    user.resolve(byName, true);
    EXPECT_EQ(0u, user.uid);
    EXPECT_EQ(0u, user.gid);
    EXPECT_EQ("root", user.name);
    EXPECT_EQ("root", user.groupName);
    EXPECT_EQ(root->pw_dir, user.home);
    EXPECT_EQ(root->pw_shell, user.shell);
    EXPECT_EQ(expected, textOf(user));
  }
}

TEST(UserInfo, KeepsItsGroupUnlessAskedForThePrimaryOne) {
  ::setgrent();
  // The first group whose gid is not 0, so that a kept gid differs from root's primary group.
  const group* other = ::getgrent();
  while (other != nullptr && other->gr_gid == 0)
    other = ::getgrent();
  ASSERT_NE(nullptr, other) << "no group besides root";
  const gid_t otherGid = other->gr_gid;
  const std::string otherName = other->gr_name;
  ::endgrent();

  UserInfo user;
  user.uid = 0;
  user.gid = otherGid;
  // With false as its second argument, resolve keeps the gid it was given and looks up only that
  // group's name.
  user.resolve(false, false);
  EXPECT_EQ("root", user.name);
  EXPECT_EQ(otherGid, user.gid);
  EXPECT_EQ(otherName, user.groupName);
}

TEST(UserInfo, UnknownUserRaisesNoSuchUser) {
  UserInfo byId;
  byId.uid = unknownUid();
  UserInfo byName;
  byName.name = "ryv-no-such-user";
  for (UserInfo* user : {&byId, &byName}) {
    // An empty name marks the lookup by id; the same text tells resolve which lookup to use.
    SCOPED_TRACE(user->name.empty() ? "by id" : "by name");
    ryv::test::expectErrorText<ryv::RuntimeError>([&] { user->resolve(!user->name.empty(), true); },
                                                  "No such user", "resolve");
  }
}

TEST(UserInfo, NoSuchUserIsTranslated) {
  // LANGUAGE is cleared so that it cannot override the German locale; the guard restores it.
  ryv::test::EnvGuard language("LANGUAGE", nullptr);
  // Passing a null directory returns the current binding, saved here so that it can be bound again
  // at the end.
  const std::string binding = ::bindtextdomain("ryvpal", nullptr);
  ASSERT_NE(nullptr, ::bindtextdomain("ryvpal", RYV_BUILD_I18N_DIR));
  ASSERT_NE(nullptr, std::setlocale(LC_ALL, "de_DE.utf8"));
  UserInfo user;
  user.uid = unknownUid();
  ryv::test::expectErrorText<ryv::RuntimeError>([&] { user.resolve(false, false); },
                                                "Kein solcher Benutzer", "resolve");
  // Both the locale and the binding go back, so that later tests see untranslated texts.
  std::setlocale(LC_ALL, "C");
  ::bindtextdomain("ryvpal", binding.c_str());
}

TEST(UserInfo, ReadsTheProcessUsers) {
  // Fills the static m_real_info, m_eff_info and m_login_name from the process's ids and login.
  UserInfo::readProcessUsers();
  const struct {
    const char* which;
    const UserInfo& user;
    uid_t uid;
    gid_t gid;
  } rows[] = {
      {"real", UserInfo::m_real_info, ::getuid(), ::getgid()},
      {"effective", UserInfo::m_eff_info, ::geteuid(), ::getegid()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.which);
    const passwd* entry = ::getpwuid(row.uid);
    const group* primary = ::getgrgid(row.gid);
    ASSERT_NE(nullptr, entry);
    ASSERT_NE(nullptr, primary);
    EXPECT_EQ(row.uid, row.user.uid);
    EXPECT_EQ(row.gid, row.user.gid);
    EXPECT_EQ(entry->pw_name, row.user.name);
    EXPECT_EQ(primary->gr_name, row.user.groupName);
    EXPECT_EQ(entry->pw_dir, row.user.home);
    EXPECT_EQ(entry->pw_shell, row.user.shell);
  }
  char login[256];
  // When getlogin_r fails, as it can without a controlling terminal, the login name is expected to
  // be empty.
  EXPECT_EQ(::getlogin_r(login, sizeof login) == 0 ? login : "", UserInfo::m_login_name);
}

TEST(UserInfo, ProcessUserWithoutEntryKeepsItsIds) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to take on a user id without an entry";
  const uid_t uid = unknownUid();
  const gid_t gid = unknownGid();
  EXPECT_EQ(0, ryv::test::runInChild([&] {
              // The supplementary groups are dropped first, then the gid, then the uid, because
              // once the uid is no longer 0 the process may no longer change the other two.
              if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
                  ::setresuid(uid, uid, uid) != 0)
                return 10;
              UserInfo::readProcessUsers();
              // Both records keep the ids, while every text field stays empty because no entry
              // exists for them.
              for (const UserInfo* user : {&UserInfo::m_real_info, &UserInfo::m_eff_info}) {
                if (user->uid != uid || user->gid != gid) return 11;
                if (!user->name.empty() || !user->groupName.empty() || !user->home.empty() ||
                    !user->shell.empty())
                  return 12;
              }
              return 0;
            }));
}

TEST(UserInfo, SetEffectiveProcInfoSwitchesGroupThenUser) {
  UserInfo target;
  if (::geteuid() == 0) {
    const char* account = ::getenv("RYV_TEST_ACCOUNT");
    ASSERT_NE(nullptr, account) << "RYV_TEST_ACCOUNT is not set";
    target.name = account;
    // resolve(true, true) fills the account's uid and its primary gid from the name.
    target.resolve(true, true);
  } else {
    // Without root the target is the current effective ids, a switch that must still succeed.
    target.uid = ::geteuid();
    target.gid = ::getegid();
  }
  EXPECT_EQ(0, ryv::test::runInChild([&] {
              const uid_t realUid = ::getuid();
              // Done in a child because it changes the process's ids; the real uid must stay as it
              // was.
              target.setEffectiveProcInfo();
              if (::geteuid() != target.uid) return 10;
              if (::getegid() != target.gid) return 11;
              return ::getuid() == realUid ? 0 : 12;
            }));
}

TEST(UserInfo, SetEffectiveProcInfoFailsWithoutRights) {
  EXPECT_EQ(0, ryv::test::runAsTestAccount([] {
              UserInfo root;
              try {
                root.setEffectiveProcInfo();
                return 10;
              } catch (const ryv::OsError& e) {
                if (e.errorCode() != EPERM) return 11;
                // The error must carry EPERM and name setEffectiveProcInfo as its function.
                return std::strcmp("setEffectiveProcInfo", e.function()) == 0 ? 0 : 12;
              }
            }));
}

TEST(GroupInfo, RetrievesByIdAndByName) {
  const group* root = ::getgrgid(0);
  ASSERT_NE(nullptr, root);
  std::set<std::string> members;
  // gr_mem ends with a null pointer; the set makes the comparison independent of member order.
  for (char** member = root->gr_mem; *member != nullptr; ++member)
    members.insert(*member);
  for (const GroupInfo& found : {GroupInfo(0u), GroupInfo(std::string("root"))}) {
    EXPECT_EQ("root", found.name);
    EXPECT_EQ(0u, found.gid);
    EXPECT_EQ(members, found.members);
  }
}

TEST(GroupInfo, UnknownGroupRaises) {
  for (bool byName : {false, true}) {
    SCOPED_TRACE(byName ? "by name" : "by id");
    ryv::test::expectErrorText<ryv::RuntimeError>(
        [&] {
          if (byName) {
            GroupInfo(std::string("ryv-no-such-group"));
          } else {
            GroupInfo(static_cast<std::uint32_t>(unknownGid()));
          }
        },
        "no matching group", "retrieve");
  }
}

// Lines of /etc/group for the lifetime of the object. The file is edited
// under the password file lock that useradd and groupadd take, and replaced
// by renaming, so that readers see either the old or the new file.
class TemporaryGroups {
 public:
  // Each line is "name:x:gid:members".
  explicit TemporaryGroups(const std::vector<std::string>& lines) {
    for (const auto& line : lines)
      names_.insert(line.substr(0, line.find(':')));
    // Lines with the same names left over by a killed run are dropped before ours are appended, so
    // no name appears twice.
    rewrite([&](std::vector<std::string>& file) {
      dropOurs(file);  // left over by an earlier run that was killed
      file.insert(file.end(), lines.begin(), lines.end());
    });
  }
  ~TemporaryGroups() {
    try {
      // A throw from a destructor would end the program, so a failed restore is only reported.
      rewrite([&](std::vector<std::string>& file) { dropOurs(file); });
    } catch (const std::exception& e) {
      std::cerr << "restoring /etc/group failed: " << e.what() << '\n';
    }
  }
  TemporaryGroups(const TemporaryGroups&) = delete;
  TemporaryGroups& operator=(const TemporaryGroups&) = delete;

 private:
  static constexpr const char* kFile = "/etc/group";
  static constexpr const char* kNewFile = "/etc/group.ryvtest";

  // Holds the password file lock for a scope.
  class PasswordLock {
   public:
    PasswordLock() {
      // lckpwdf takes the same lock as useradd and groupadd, so their edits cannot interleave with
      // ours.
      if (::lckpwdf() != 0) throw std::runtime_error("lckpwdf: " + std::string(strerror(errno)));
    }
    ~PasswordLock() { ::ulckpwdf(); }
    PasswordLock(const PasswordLock&) = delete;
    PasswordLock& operator=(const PasswordLock&) = delete;
  };

  void dropOurs(std::vector<std::string>& file) const {
    std::vector<std::string> kept;
    for (const auto& line : file) {
      if (names_.count(line.substr(0, line.find(':'))) == 0) kept.push_back(line);
    }
    file.swap(kept);
  }

  static void rewrite(const std::function<void(std::vector<std::string>&)>& edit) {
    const PasswordLock lock;
    struct stat status;
    if (::stat(kFile, &status) != 0) throw std::runtime_error("stat /etc/group");
    std::vector<std::string> lines;
    {
      std::ifstream in(kFile);
      for (std::string line; std::getline(in, line);)
        lines.push_back(line);
      // The getline loop also ends on a read error; only reaching end-of-file counts as a full
      // read.
      if (!in.eof()) throw std::runtime_error("reading /etc/group");
    }
    edit(lines);
    std::string text;
    for (const auto& line : lines)
      text += line + "\n";

    const int fd =
        ::open(kNewFile, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, status.st_mode);
    if (fd == -1) throw std::runtime_error("open " + std::string(kNewFile));
    const bool written =
        ::fchown(fd, status.st_uid, status.st_gid) == 0 &&
        ::fchmod(fd, status.st_mode & 07777) == 0 &&
        ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
        ::fsync(fd) == 0;
    ::close(fd);
    // rename replaces /etc/group in one step; on any failure the temporary file is removed and
    // /etc/group stays as it was.
    if (!written || ::rename(kNewFile, kFile) != 0) {
      ::unlink(kNewFile);
      throw std::runtime_error("writing /etc/group");
    }
  }

  std::set<std::string> names_;
};

TEST(GroupInfo, ManyMembersGrowTheBuffer) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to add a group to /etc/group";
  // The search starts at 3899999, below the 3999999 where unknownGid starts for other tests, and
  // the empty group takes the next free id below bigGid.
  const gid_t bigGid = unknownGid(3899999);
  gid_t emptyGid = bigGid - 1;
  while (::getgrgid(emptyGid) != nullptr)
    --emptyGid;
  // Members need not exist as users for the group database.
  std::set<std::string> members;
  // Each name is 37 characters long: 60 of them plus 59 commas plus the prefix come to about 2300
  // bytes.
  for (int i = 0; i < 60; ++i)
    members.insert(ryv::format("ryv-member-with-a-rather-long-name-%02d", i));
  const std::string line =
      ryv::format("ryvbiggrp:x:%u:", static_cast<unsigned>(bigGid)) + ryv::join(members, ",");
  ASSERT_GT(line.size(), 2048u);  // far beyond the first buffer of 128 bytes
  const TemporaryGroups groups(
      {line, ryv::format("ryvemptygrp:x:%u:", static_cast<unsigned>(emptyGid))});

  std::string expected = ryv::format("Group: ryvbiggrp (%u)\nMembers:", bigGid);
  for (const auto& member : members)
    expected += "\n- " + member;
  for (const GroupInfo& found : {GroupInfo(std::string("ryvbiggrp")), GroupInfo(bigGid)}) {
    EXPECT_EQ("ryvbiggrp", found.name);
    EXPECT_EQ(bigGid, found.gid);
    EXPECT_EQ(members, found.members);
    EXPECT_EQ(expected, textOf(found));
  }

  const GroupInfo empty(std::string("ryvemptygrp"));
  EXPECT_TRUE(empty.members.empty());
  EXPECT_EQ(ryv::format("Group: ryvemptygrp (%u)", emptyGid), textOf(empty));

  // A user's group name comes through the same lookup.
  UserInfo user;
  user.gid = bigGid;
  // The gid is kept, so groupName comes from a GroupInfo lookup of the temporary group.
  user.resolve(false, false);
  EXPECT_EQ("ryvbiggrp", user.groupName);
}

}  // namespace
