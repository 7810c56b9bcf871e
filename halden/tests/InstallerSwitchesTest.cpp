/*
 * Checks which switches InstallerSwitches passes on to a child process after parsing, and that
 * only ProductType::Kev accepts --user and --group. passedFor runs the same parse-then-pass
 * sequence for every case.
 */
#include "app/InstallerSwitches.h"

#include <tclap/ArgException.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using ryv::ProductType;

// Parses the arguments as a command line for the given type, then returns the child's arguments
// after passSwitches, starting with the program word set below; a parse failure escapes as an
// exception.
std::vector<std::string> passedFor(ProductType type, std::vector<std::string> arguments) {
  TCLAP::CmdLine cmd("", ' ', "", false);
  cmd.setExceptionHandling(false);
  ryv::InstallerSwitches switches(cmd);
  switches.addAccountSwitches(cmd, type);
  arguments.insert(arguments.begin(), "installer");
  cmd.parse(arguments);
  ryv::aux::ChildComm child;
  child.args.front() = "coreinstall";
  switches.passSwitches(child);
  return child.args;
}

// The short forms -b, -n, -u, -g, -v and -d come out as their long names, in one fixed order
// whatever order they were given in.
TEST(InstallerSwitches, PassesSetSwitchesInTheRoutinesOrder) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> passed;
  } cases[] = {
      {"none", {}, {"coreinstall"}},
      {"every switch, given in another order",
       {"--check-compatible", "-d", "/opt/x", "--relaxed", "--compatibility", "-v", "-g", "staff",
        "-u", "anna", "-n", "-b"},
       {"coreinstall", "--batch", "--nobackup", "--user", "anna", "--group", "staff", "--verbose",
        "--compatibility", "--relaxed", "--dir", "/opt/x", "--check-compatible"}},
      {"values with blanks stay one argument",
       {"--dir", "/opt/with blank"},
       {"coreinstall", "--dir", "/opt/with blank"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.passed, passedFor(ProductType::Kev, c.arguments));
  }
}

TEST(InstallerSwitches, OnlyProductsOfTypeZeroKnowTheAccountSwitches) {
  for (const ProductType type : {ProductType::Lom, ProductType::Zdm, ProductType::Nax}) {
    SCOPED_TRACE(static_cast<int>(type));
    for (const char* account : {"--user", "--group"}) {
      EXPECT_THROW(passedFor(type, {account, "x"}), TCLAP::CmdLineParseException);
    }
    // --batch still passes through for every type that lacks the account switches.
    EXPECT_EQ((std::vector<std::string>{"coreinstall", "--batch"}), passedFor(type, {"-b"}));
  }
}

}  // namespace
