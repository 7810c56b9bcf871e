#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ryvpal/proc/AccountFileAccess.h"

namespace ryv::proc {
namespace {

// Whether this thread can open `path` for reading now.
bool opens(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1) return false;
  ::close(fd);
  return true;
}

// While it lives the thread opens files as the account: root's private
// file is closed to it, the account's own open; the threads that ran
// before keep root's rights, and so does the thread afterwards.
TEST(AccountFileAccess, ThreadOpensWithTheAccountsRightsWhileItLives) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const passwd* account = test::testAccount();
  ASSERT_NE(nullptr, account);
  test::TempDir dir;
  ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
  test::writeFile(dir / "roots", "secret", 0600);
  test::writeFile(dir / "accounts", "own", 0600);
  ASSERT_EQ(0, ::chown((dir / "accounts").c_str(), account->pw_uid, account->pw_gid));
  std::promise<void> taken;
  std::future<bool> otherOpens = std::async(std::launch::async, [&] {
    taken.get_future().wait();
    return opens(dir / "roots");
  });
  {
    const AccountFileAccess asAccount(account->pw_uid);
    EXPECT_FALSE(opens(dir / "roots"));
    EXPECT_TRUE(opens(dir / "accounts"));
    taken.set_value();
    EXPECT_TRUE(otherOpens.get()) << "another thread lost root's rights";
  }
  EXPECT_TRUE(opens(dir / "roots"));
  EXPECT_ANY_THROW(AccountFileAccess(static_cast<uid_t>(-2)));
  EXPECT_TRUE(opens(dir / "roots"));
}

}  // namespace
}  // namespace ryv::proc
