/*
 * Tests Env, which reads, sets and removes process environment variables and iterates the
 * environment as name=value strings. Each test works on the single variable NAME and removes it
 * again afterwards. Results are checked against getenv and environ.
 */
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "ExpectRaised.h"

#include "ryvpal/Errors.h"
#include "ryvpal/proc/Env.h"

namespace {

using ryv::proc::Env;

constexpr const char* NAME = "RYV_ENV_TEST_VARIABLE";

// Matches whole name=value strings, so the same name with another value does not count.
bool environmentHas(const std::string& entry) {
  return std::any_of(Env::begin(), Env::end(), [&](const char* e) { return entry == e; });
}

TEST(Env, EmptyValueCountsAsSet) {
  ASSERT_EQ(0, ::setenv(NAME, "", 1));
  std::string value = "stale";
  EXPECT_TRUE(Env::get(NAME, value));
  EXPECT_EQ("", value);
  ::unsetenv(NAME);
}

TEST(Env, UnsetVariableClearsValue) {
  ::unsetenv(NAME);
  std::string value = "stale";
  // A missing variable also empties the output string rather than leaving the stale value in
  // place.
  EXPECT_FALSE(Env::get(NAME, value));
  EXPECT_EQ("", value);
}

TEST(Env, SetReplacesAndUnsetRemoves) {
  std::string value;
  Env::set(NAME, "first");
  EXPECT_STREQ("first", ::getenv(NAME));
  Env::set(NAME, "second = with spaces");
  ASSERT_TRUE(Env::get(NAME, value));
  EXPECT_EQ("second = with spaces", value);
  Env::unset(NAME);
  EXPECT_EQ(nullptr, ::getenv(NAME));
  EXPECT_FALSE(Env::get(NAME, value));
  Env::unset(NAME);  // unsetting an unset variable is harmless
}

TEST(Env, SetRejectsInvalidName) {
  // An empty name and a name containing '=' both fail with EINVAL raised from set.
  const char* names[] = {"", "A=B"};
  for (const char* name : names) {
    SCOPED_TRACE(std::string("name \"") + name + "\"");
    ryv::test::expectSystemError([&] { Env::set(name, "x"); }, EINVAL, "set");
  }
}

TEST(Env, IterationSeesEveryVariable) {
  Env::set(NAME, "iterated");
  const std::string entry = std::string(NAME) + "=iterated";
  EXPECT_TRUE(environmentHas(entry));

  std::size_t viewed = 0;
  for (const char* variable : Env()) {
    ASSERT_NE(nullptr, variable);
    ++viewed;
  }
  std::size_t listed = 0;
  for (char** e = environ; *e != nullptr; ++e)
    ++listed;
  // The iteration must cover exactly the entries of environ, no more and no fewer.
  EXPECT_EQ(listed, viewed);

  Env::unset(NAME);
  EXPECT_FALSE(environmentHas(entry));
}

// clearenv() leaves the list null; run it in a child to keep ours.
TEST(Env, ClearedEnvironmentIsEmptyRange) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::clearenv();
    // _exit skips the exit handlers and the stdio flushing inherited from the parent.
    const bool empty = Env::begin() == Env::end();
    ::_exit(empty ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}

}  // namespace
