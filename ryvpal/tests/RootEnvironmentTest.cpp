/*
 * Checks two helpers in ryv::proc. isPlainLocaleValue accepts locale-like and terminal-name values
 * and rejects values that are empty, dot-only, path-like, contain spaces or shell syntax, or have
 * an empty colon segment. rootEnvironment reduces a list of "NAME=value" strings to a fixed set of
 * kept entries.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ryvpal/proc/RootEnvironment.h"

namespace {

using ::testing::ElementsAre;

TEST(RootEnvironment, PlainLocaleValues) {
  const struct {
    const char* value;
    bool plain;
  } cases[] = {
      {"de_DE.UTF-8", true},
      {"de:fr:en", true},
      {"sr_RS@latin", true},
      {"C", true},
      {"xterm-256color", true},
      {"", false},
      {".", false},
      {"..", false},
      {"de:..", false},
      {"de::fr", false},
      {"de:", false},
      {"../../home/x", false},
      {"/home/x", false},
      {"de DE", false},
      {"de$(id)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.value + "\"");
    // The trace shows the quoted value, so a failing empty string is still visible in the output.
    EXPECT_EQ(c.plain, ryv::proc::isPlainLocaleValue(c.value));
  }
}

TEST(RootEnvironment, KeepsOnlyTheAllowedVariables) {
  const std::vector<std::string> current = {
      "PATH=/home/deploy/bin:/usr/bin",
      "HOME=/home/deploy",
      "USER=deploy",
      "LOGNAME=deploy",
      "TERM=xterm",
      "LANG=de_DE.UTF-8",
      "LANGUAGE=de:..",
      "LC_MESSAGES=fr_FR.UTF-8",
      "LC_ALL=../x",
      "TAR_OPTIONS=--to-command=/home/deploy/x.sh",
      "TAPE=/home/deploy/tape",
      "BASH_ENV=/home/deploy/x.sh",
      "LD_PRELOAD=/home/deploy/x.so",
      "RYV_I18N_DIR=/tmp/ryvi18n.abcdef",
      "RYV_OTHER=1",
      "LANG=fr_FR.UTF-8",
      "no equals sign",
  };
  const std::vector<std::string> kept =
      ryv::proc::rootEnvironment(current, {"RYV_I18N_DIR", "RYV_NO_COLOR"});
  // This traces the input through the filter. PATH, HOME, USER and LOGNAME are replaced, and TERM
  // stays. Only the first LANG is kept. LANGUAGE=de:.. and LC_ALL=../x fail isPlainLocaleValue.
  // TAR_OPTIONS, TAPE, BASH_ENV, LD_PRELOAD, RYV_OTHER and the entry without '=' are dropped.
  // RYV_I18N_DIR survives because it is in the extra list, and the absent RYV_NO_COLOR adds
  // nothing. The output keeps the input's order.
  EXPECT_THAT(kept, ElementsAre(std::string("PATH=") + ryv::proc::kRootSearchPath, "HOME=/root",
                                "USER=root", "LOGNAME=root", "TERM=xterm", "LANG=de_DE.UTF-8",
                                "LC_MESSAGES=fr_FR.UTF-8", "RYV_I18N_DIR=/tmp/ryvi18n.abcdef"));
}

}  // namespace
