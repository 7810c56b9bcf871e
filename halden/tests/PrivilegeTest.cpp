// The command lines of sudo and su, seen through recording stand-ins: the
// real su wants root's password, and sudo's own arguments are what counts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/privilege/Privilege.h"
#include "ryvpal/Errors.h"
#include "ryvpal/fs/Ops.h"

namespace {

using ryv::EscalationTool;
using ryv::Privilege;
using ryv::test::readFile;
using ryv::test::TempDir;

// A directory with recording "su" and "sudo" that becomes PATH while the
// object lives, where the tools are looked up. Each writes its arguments, a line each, to
// "<tool>-args"; su then runs its command with sh -c, as the real one does.
class RecordingTools {
 public:
  RecordingTools() : path_("PATH", dir_.path().c_str()) {
    ryv::test::writeFile(dir_ / "sudo", "#!/bin/sh\nprintf '%s\\n' \"$@\" >\"$0-args\"\n", 0755);
    ryv::test::writeFile(dir_ / "su",
                         "#!/bin/sh\n"
                         "printf '%s\\n' \"$@\" >\"$0-args\"\n"
                         "while [ $# -gt 0 ]; do\n"
                         "  if [ \"$1\" = -c ]; then exec /bin/sh -c \"$2\"; fi\n"
                         "  shift\n"
                         "done\n"
                         "exit 1\n",
                         0755);
    Privilege::findTools();
  }
  std::string operator/(const std::string& name) const { return dir_ / name; }

 private:
  TempDir dir_;
  ryv::test::EnvGuard path_;
};

TEST(Privilege, ToolCommandLines) {
  const RecordingTools tools;
  const struct {
    EscalationTool tool;
    std::uint32_t uid;
    bool login;
    const char* log;
    std::string expected;
  } cases[] = {
      {EscalationTool::Sudo, 0, false, "sudo-args",
       "-p\nPrompt\npassword for %p@%H: \n/bin/true\nx\n"},
      {EscalationTool::Sudo, 1, true, "sudo-args",
       "-p\nPrompt\npassword for %p@%H: \n-u\n#1\n-i\n/bin/true\nx\n"},
      {EscalationTool::Su, 0, false, "su-args", "-c\n'/bin/true' 'x'\n"},
      {EscalationTool::Su, 1, true, "su-args", "-l\n-c\n'/bin/true' 'x'\ndaemon\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log + std::string(" uid ") + std::to_string(c.uid));
    Privilege privilege;
    privilege.tool = c.tool;
    ASSERT_TRUE(privilege.available());
    const ryv::proc::Result result = privilege.run("Prompt", {"/bin/true", "x"}, c.uid, c.login);
    EXPECT_EQ(0, result.code());
    EXPECT_EQ(c.expected, readFile(tools / c.log));
  }
}

// su hands its command to a shell: every argument arrives byte for byte.
TEST(Privilege, SuPassesEveryArgumentThroughTheShellUnchanged) {
  const RecordingTools tools;
  const std::vector<std::string> values = {
      "/opt/a b", "x;y", "$(touch pwned)", "it's", "\"q\"\\", "", "*", "a\nb"};
  std::vector<std::string> command = {
      "/bin/sh", "-c", "for a; do printf '[%s]\\n' \"$a\"; done >\"$0\"", tools / "received"};
  command.insert(command.end(), values.begin(), values.end());
  Privilege privilege;
  privilege.tool = EscalationTool::Su;
  EXPECT_EQ(0, privilege.run("", command, 0, false).code());
  std::string expected;
  for (const std::string& value : values)
    expected += "[" + value + "]\n";
  EXPECT_EQ(expected, readFile(tools / "received"));
  EXPECT_FALSE(ryv::fs::exists("pwned"));
}

TEST(Privilege, MissingToolIsAUsageError) {
  TempDir empty;
  ryv::test::EnvGuard path("PATH", empty.path().c_str());
  Privilege::findTools();
  Privilege privilege;
  for (const EscalationTool tool :
       {EscalationTool::Su, EscalationTool::Sudo, EscalationTool::UnknownTool}) {
    privilege.tool = tool;
    EXPECT_FALSE(privilege.available());
    EXPECT_THROW(privilege.run("", {"/bin/true"}, 0, false), ryv::UsageError);
  }
}

}  // namespace
