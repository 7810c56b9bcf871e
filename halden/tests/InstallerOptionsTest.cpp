/*
 * Checks how InstallerOptions turns its resolved choices into two argument lists, and that only
 * ProductType::Kev parses the account switches. routineSwitches gives the subset the routine
 * receives, and rootCommandLine gives the full relaunch command ending in a caller's tail. Each
 * case compares an exact vector, so both order and one value per argument count.
 */
#include "app/options/InstallerOptions.h"

#include <tclap/ArgException.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/options/InstallerSwitches.h"

namespace {

using ryv::InstallerOptions;
using ryv::ProductType;
using Words = std::vector<std::string>;

// Sets every flag and value except forAccounts, user and group, so each case only adds the account
// fields; the blank in dir shows that a value stays one argument.
InstallerOptions everyChoice() {
  InstallerOptions options;
  options.batch = options.nobackup = options.verbose = options.compatibility = options.relaxed =
      options.checkCompatible = options.keep = options.allowUnsigned = true;
  options.dir = "/opt/with blank";
  options.tempdir = "/var/tmp/t";
  options.restore = "/root/backup.tar";
  options.keyrings = {"/etc/a.gpg", "/home/x/b.gpg"};
  options.installUser = "anna";
  options.installGroup = "ryv";
  return options;
}

TEST(InstallerOptions, RoutineSwitchesInTheRoutinesOrder) {
  // With user and group named, the expected pair sits right after --nobackup.
  InstallerOptions givenAccounts = everyChoice();
  givenAccounts.forAccounts = true;
  givenAccounts.user = "anna";
  givenAccounts.group = "staff";
  // With forAccounts but no user or group, the expected --user and --group come last and carry
  // installUser and installGroup instead.
  InstallerOptions chosenAccounts = everyChoice();
  chosenAccounts.forAccounts = true;
  const struct {
    const char* name;
    InstallerOptions options;
    Words switches;
  } cases[] = {
      {"none", InstallerOptions{}, {}},
      {"every choice, no accounts",
       everyChoice(),
       {"--batch", "--nobackup", "--verbose", "--compatibility", "--relaxed", "--dir",
        "/opt/with blank", "--check-compatible"}},
      {"accounts given",
       givenAccounts,
       {"--batch", "--nobackup", "--user", "anna", "--group", "staff", "--verbose",
        "--compatibility", "--relaxed", "--dir", "/opt/with blank", "--check-compatible"}},
      {"accounts chosen",
       chosenAccounts,
       {"--batch", "--nobackup", "--verbose", "--compatibility", "--relaxed", "--dir",
        "/opt/with blank", "--check-compatible", "--user", "anna", "--group", "ryv"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Keep, allowUnsigned, tempdir, restore and keyrings are set by everyChoice, yet they are
    // absent from every expected list here.
    EXPECT_EQ(c.switches, c.options.routineSwitches());
  }
}

// The root process gets every choice it acts on from the resolved values,
// never a copy of what the user typed: values stay one argument each.
TEST(InstallerOptions, RootCommandLineCarriesEveryChoice) {
  InstallerOptions accounts = everyChoice();
  accounts.forAccounts = true;
  accounts.user = "anna";
  // Every expected command ends with this tail unchanged, even when no option is set.
  const Words tail = {"--", "--reinvoked", "--no-color"};
  const struct {
    const char* name;
    InstallerOptions options;
    Words command;
  } cases[] = {
      {"none", InstallerOptions{}, {"/srv/installer", "--", "--reinvoked", "--no-color"}},
      {"every choice",
       everyChoice(),
       {"/srv/installer",   "--batch",   "--nobackup",         "--verbose",
        "--compatibility",  "--relaxed", "--check-compatible", "--keep",
        "--allow-unsigned", "--dir",     "/opt/with blank",    "--tempdir",
        "/var/tmp/t",       "--restore", "/root/backup.tar",   "--keyring",
        "/etc/a.gpg",       "--keyring", "/home/x/b.gpg",      "--",
        "--reinvoked",      "--no-color"}},
      {"accounts",
       accounts,
       {"/srv/installer",
        "--batch",
        "--nobackup",
        "--verbose",
        "--compatibility",
        "--relaxed",
        "--check-compatible",
        "--keep",
        "--allow-unsigned",
        "--dir",
        "/opt/with blank",
        "--tempdir",
        "/var/tmp/t",
        "--restore",
        "/root/backup.tar",
        "--keyring",
        "/etc/a.gpg",
        "--keyring",
        "/home/x/b.gpg",
        "--user",
        "anna",
        "--group",
        "ryv",
        "--",
        "--reinvoked",
        "--no-color"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Expected order: program, flags, valued switches, one --keyring per entry in list order, the
    // account pair, then the tail; the accounts case sets no group but expects --group ryv from
    // installGroup.
    EXPECT_EQ(c.command, c.options.rootCommandLine("/srv/installer", tail));
  }
}

TEST(InstallerSwitches, OnlyProductsOfTypeZeroKnowTheAccountSwitches) {
  for (const ProductType type :
       {ProductType::Kev, ProductType::Lom, ProductType::Zdm, ProductType::Nax}) {
    SCOPED_TRACE(static_cast<int>(type));
    for (const char* account : {"--user", "--group"}) {
      // The false fourth argument leaves out TCLAP's automatic --help and --version, and turning
      // off exception handling makes parse throw instead of exiting.
      TCLAP::CmdLine cmd("", ' ', "", false);
      cmd.setExceptionHandling(false);
      ryv::InstallerSwitches switches(cmd);
      switches.addAccountSwitches(cmd, type);
      // TCLAP takes the first word as the program name, so only the switch and its value are
      // parsed.
      Words arguments = {"installer", account, "x"};
      if (type == ProductType::Kev) {
        EXPECT_NO_THROW(cmd.parse(arguments));
      } else {
        // For the other types the switch is unknown, which parse reports as CmdLineParseException.
        EXPECT_THROW(cmd.parse(arguments), TCLAP::CmdLineParseException);
      }
    }
  }
}

}  // namespace
