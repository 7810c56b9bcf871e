// The root installer's preparation of the switches, before anything runs.
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildComm.h"
#include "TestSupport.h"
#include "app/RootInstaller.h"
#include "product/Payload.h"

namespace {

using ryv::test::TempDir;

// A root installer of `product` without data that only parses and
// prepares its switches.
class PreparingInstaller : public ryv::RootInstaller {
 public:
  PreparingInstaller(int argc, char** argv, const char* product = "zdm")
      : RootInstaller(argc, argv, payloadOf(product)) {}

  // The value of `name` after preparing; empty when preparing refused.
  std::string prepared(const std::string& name) {
    if (!parseAndPrepare()) return "";
    const struct {
      const char* name;
      const std::optional<std::string>& value;
    } locations[] = {{"unpack", options.unpack},
                     {"dir", options.dir},
                     {"restore", options.restore},
                     {"tempdir", options.tempdir}};
    for (const auto& location : locations) {
      if (location.name == name) return location.value.value_or("<not set>");
    }
    return "<unknown switch>";
  }

  // The command line of the root process after preparing.
  std::vector<std::string> reinvokeCommand() {
    if (!parseAndPrepare()) return {};
    return getReinvokeCommand();
  }

 private:
  bool parseAndPrepare() {
    addSwitches();
    parse();
    return prepare();
  }

  static ryv::Payload payloadOf(const char* product) {
    static const unsigned char digest[32] = {};
    ryv::Payload payload;
    payload.digest = digest;
    payload.productCode = product;
    return payload;
  }
};

// The arguments as a program's main receives them; they live with the object.
class Arguments {
 public:
  explicit Arguments(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {
    for (std::string& argument : arguments_)
      pointers_.push_back(argument.data());
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(arguments_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> arguments_;
  std::vector<char*> pointers_;
};

std::string realPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? resolved : "<unresolved>";
}

// Relative locations mean the caller's working directory; a relative
// temporary directory lies below /tmp.
TEST(Prepare, RelativeLocationsBecomeAbsolute) {
  TempDir dir;
  const std::string here = realPath(dir.path());
  const ryv::test::CwdGuard cwd(here);
  // The catalogues are given: no language set-up runs in the test process.
  ryv::test::EnvGuard catalogues("RYV_I18N_DIR", RYV_BUILD_I18N_DIR);
  const struct {
    const char* name;
    const char* value;
    std::string expected;
  } cases[] = {
      {"restore", "backup.tgz", here + "/backup.tgz"},
      {"restore", "../x/backup.tgz/", here + "/../x/backup.tgz"},
      {"restore", "/var/backups/b.tgz", "/var/backups/b.tgz"},
      {"dir", "opt/zdm", here + "/opt/zdm"},
      {"unpack", "target", here + "/target"},
      {"tempdir", "work", "/tmp/work"},
      {"tempdir", "/srv/work/", "/srv/work"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.value);
    Arguments arguments({"installer", std::string("--") + c.name, c.value});
    PreparingInstaller installer(arguments.argc(), arguments.argv());
    EXPECT_EQ(c.expected, installer.prepared(c.name));
  }
}

// The root process's command line is built from the resolved values: the
// running executable first, the choices it acts on with the resolved
// locations (whichever spelling was given), the accounts of a type-0
// product, and the marker last.
TEST(Prepare, ReinvokeCommandCarriesTheResolvedValues) {
  TempDir dir;
  const std::string here = realPath(dir.path());
  const ryv::test::CwdGuard cwd(here);
  ryv::test::EnvGuard catalogues("RYV_I18N_DIR", RYV_BUILD_I18N_DIR);
  const std::string self = realPath("/proc/self/exe");
  const passwd* caller = ::getpwuid(::getuid());
  ASSERT_NE(nullptr, caller);
  const std::string user = caller->pw_name;
  const struct {
    const char* product;
    std::vector<std::string> arguments;
    std::vector<std::string> expected;
  } cases[] = {
      {"zdm",
       {"installer", "-b", "-d", "opt", "--restore", "b.tgz", "--tempdir", "t"},
       {self, "--batch", "--dir", here + "/opt", "--tempdir", "/tmp/t", "--restore",
        here + "/b.tgz", "--", "--reinvoked"}},
      {"kev",
       {"installer", "--dir", "opt"},
       {self, "--dir", here + "/opt", "--user", user, "--group", "ryv", "--", "--reinvoked"}},
      {"kev",
       {"installer", "-g", "ryv", "--user", "root"},
       {self, "--user", "root", "--group", "ryv", "--", "--reinvoked"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.product + (" " + c.arguments[1]));
    Arguments arguments(c.arguments);
    PreparingInstaller installer(arguments.argc(), arguments.argv(), c.product);
    EXPECT_EQ(c.expected, installer.reinvokeCommand());
  }
}

// What followed a "--" is not passed on. TCLAP remembers a "--" in a private
// static for the rest of the process, so the case runs in a fresh copy of
// this test program, where no parser has seen one.
TEST(Prepare, ArgumentsAfterADoubleDashAreNotPassedOn) {
  constexpr const char* kFresh = "RYV_TEST_FRESH_PARSER";
  if (!::getenv(kFresh)) {
    ryv::aux::ChildComm fresh;
    fresh.args = {realPath("/proc/self/exe"),
                  "--gtest_filter=Prepare.ArgumentsAfterADoubleDashAreNotPassedOn"};
    fresh.env = {std::string(kFresh) + "=1", "PATH=/usr/bin:/bin"};
    const std::string none;
    std::string out;
    EXPECT_TRUE(fresh.pipe(&none, &out, &out)) << out;
    EXPECT_NE(std::string::npos, out.find("[  PASSED  ] 1 test.")) << out;
    return;
  }
  TempDir dir;
  const std::string here = realPath(dir.path());
  const ryv::test::CwdGuard cwd(here);
  ryv::test::EnvGuard catalogues("RYV_I18N_DIR", RYV_BUILD_I18N_DIR);
  Arguments arguments({"installer", "--dir", "opt", "--", "-d", "x"});
  PreparingInstaller installer(arguments.argc(), arguments.argv());
  EXPECT_EQ((std::vector<std::string>{realPath("/proc/self/exe"), "--dir", here + "/opt", "--",
                                      "--reinvoked"}),
            installer.reinvokeCommand());
}

}  // namespace
