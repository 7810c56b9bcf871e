// The root installer's preparation of the switches, before anything runs.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/RootInstaller.h"
#include "product/Payload.h"

namespace {

using ryv::test::TempDir;

// A root installer without data that only parses and prepares its switches.
class PreparingInstaller : public ryv::RootInstaller {
 public:
  PreparingInstaller(int argc, char** argv) : RootInstaller(argc, argv, payload()) {}

  // The value of `name` after preparing; empty when preparing refused.
  std::string prepared(const std::string& name) {
    addSwitches();
    parse();
    if (!prepare()) return "";
    for (TCLAP::ValueArg<std::string>* value : {&unpack, &dir, &restore, &tempdir}) {
      if (value->getName() == name) return value->getValue();
    }
    return "<unknown switch>";
  }

 private:
  static const ryv::Payload& payload() {
    static const unsigned char digest[32] = {};
    static const ryv::Payload none{nullptr, 0, digest, "zdm", 0};
    return none;
  }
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
  ASSERT_EQ(0, ::chdir(here.c_str()));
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
    std::vector<std::string> arguments = {"installer", std::string("--") + c.name, c.value};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    PreparingInstaller installer(static_cast<int>(arguments.size()), argv.data());
    EXPECT_EQ(c.expected, installer.prepared(c.name));
  }
  ASSERT_EQ(0, ::chdir("/"));
}

}  // namespace
