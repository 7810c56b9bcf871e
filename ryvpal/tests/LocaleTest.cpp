/*
 * Tests locale selection and gettext catalogue handling. setLocale maps selectors 0 to 3 to fixed
 * locale names, exports them as LC_ALL and sets the locale, and any other selector leaves the
 * system setting alone. The catalogue directory comes from RYV_I18N_DIR when set, or else from a
 * search upward from the executable. A searched directory or one given as root counts only when no
 * other account could change it. languageOf and currentLanguage map locale names back to the same
 * numbers, with 4 for anything unmatched. Because locale, environment and gettext bindings are
 * process-wide, the LocaleState fixture saves and restores them around each test.
 */
#include <libintl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ryvpal/Gettext.h"
#include "ryvpal/Locale.h"
#include "ryvpal/Text.h"
#include "ryvpal/fs/Trust.h"
#include "ryvpal/proc/Info.h"

namespace {

using ryv::Locale;
using ryv::palText;
using ryv::test::CwdGuard;
using ryv::test::EnvGuard;
using ryv::test::TempDir;

// Resolving symbolic links lets paths be compared even when the scratch directory lies behind a
// link. On failure it returns a marker that cannot equal a real path, so the comparison fails
// visibly.
std::string realPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return "<realpath failed: " + path + ">";
  return resolved;
}

// Restores everything a locale test changes: the locale, LC_ALL, the
// catalogue directory and its variable, the "ryvpal" binding and the default
// text domain. LANGUAGE is unset, since it would override the message locale.
class LocaleState : public ::testing::Test {
 protected:
  // Passing nullptr to bindtextdomain and textdomain only queries the current values, so the
  // constructor records them without changing anything.
  LocaleState()
      : savedDir_(Locale::m_locale_dir),
        savedBinding_(::bindtextdomain("ryvpal", nullptr)),
        savedDomain_(::textdomain(nullptr)) {}
  // The EnvGuard members are destroyed after this body runs, so the environment is restored after
  // the locale has been reset.
  ~LocaleState() override {
    std::setlocale(LC_ALL, "C");
    Locale::m_locale_dir = savedDir_;
    ::bindtextdomain("ryvpal", savedBinding_.c_str());
    ::textdomain(savedDomain_.c_str());
  }

  EnvGuard language_{"LANGUAGE", nullptr};
  EnvGuard lcAll_{"LC_ALL", nullptr};
  EnvGuard i18nDir_{"RYV_I18N_DIR", nullptr};

 private:
  std::string savedDir_;
  std::string savedBinding_;
  std::string savedDomain_;
};

// Each selector must export its locale, apply it to messages, use the catalogues from RYV_I18N_DIR
// and translate accordingly. The de_AT row expects the same German text as de_DE.
TEST_F(LocaleState, SelectorsChooseLocaleAndCatalogue) {
  const struct {
    int selector;
    const char* locale;
    const char* reason;
  } rows[] = {
      {0, "en_US.utf8", "Reason: "},
      {1, "de_DE.utf8", "Grund: "},
      {2, "fr_FR.utf8", "Raison : "},
      {3, "de_AT.utf8", "Grund: "},
  };
  ASSERT_EQ(0, ::setenv("RYV_I18N_DIR", RYV_BUILD_I18N_DIR, 1));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.locale);
    Locale::setLocale(row.selector);
    const char* exported = ::getenv("LC_ALL");
    ASSERT_NE(nullptr, exported) << "locale not installed? ./dev deps generates it";
    EXPECT_STREQ(row.locale, exported);
    EXPECT_STREQ(row.locale, std::setlocale(LC_MESSAGES, nullptr));
    EXPECT_EQ(RYV_BUILD_I18N_DIR, Locale::m_locale_dir);
    EXPECT_STREQ(row.reason, palText("Reason: "));
    // currentLanguage must map the applied locale back to the selector that chose it.
    EXPECT_EQ(row.selector, Locale::currentLanguage());
  }
}

// For selectors 4, 5 and -1, LC_ALL stays unset and LANG decides. The text is still German, so the
// catalogue directory is set even when no locale is exported.
TEST_F(LocaleState, SystemSettingIsNotExported) {
  ASSERT_EQ(0, ::setenv("RYV_I18N_DIR", RYV_BUILD_I18N_DIR, 1));
  EnvGuard lang("LANG", "de_DE.UTF-8");
  EnvGuard messages("LC_MESSAGES", nullptr);
  // 4 is the system's setting; other numbers select nothing either.
  for (int selector : {4, 5, -1}) {
    SCOPED_TRACE(selector);
    Locale::setLocale(selector);
    EXPECT_EQ(nullptr, ::getenv("LC_ALL"));
    EXPECT_STREQ("de_DE.UTF-8", std::setlocale(LC_MESSAGES, nullptr));
    EXPECT_STREQ("Grund: ", palText("Reason: "));
  }
}

// An empty RYV_I18N_DIR still lets the locale be exported, but leaves no catalogue directory, so
// palText returns its argument.
TEST_F(LocaleState, EmptyCatalogueDirLeavesTextsUntranslated) {
  ASSERT_EQ(0, ::setenv("RYV_I18N_DIR", "", 1));
  Locale::setLocale(1);
  EXPECT_STREQ("de_DE.utf8", ::getenv("LC_ALL"));
  EXPECT_EQ("", Locale::m_locale_dir);
  EXPECT_STREQ("Reason: ", palText("Reason: "));
}

TEST_F(LocaleState, EnvironmentWinsOverTheSearch) {
  // The search from the test program finds the build's catalogues where
  // no other account can change them...
  const std::string build =
      ryv::fs::untrustedPlace(realPath(RYV_BUILD_I18N_DIR),
                              ryv::fs::TrustRule::ofAccountOrRoot(::geteuid()))
          ? ""
          : realPath(RYV_BUILD_I18N_DIR);
  // Empty results are compared as they are, since realpath would turn them into a failure marker.
  const auto resolved = [](const std::string& dir) { return dir.empty() ? dir : realPath(dir); };
  EXPECT_EQ(build, resolved(Locale::searchCatalogueDir(ryv::proc::exe())));
  EXPECT_EQ(build, resolved(Locale::catalogueDir()));
  // ...but a directory named in the environment is taken as it is.
  TempDir elsewhere;
  ASSERT_EQ(0, ::setenv("RYV_I18N_DIR", elsewhere.path().c_str(), 1));
  EXPECT_EQ(elsewhere.path(), Locale::catalogueDir());
  // The directory from the environment holds no catalogues, so the German selector still leaves
  // the text in English.
  Locale::setLocale(1);
  EXPECT_EQ(elsewhere.path(), Locale::m_locale_dir);
  EXPECT_STREQ("Reason: ", palText("Reason: "));
}

// As root, a catalogue directory counts only when every catalogue gettext
// could open below it, and every directory on the way, is root's alone:
// the language comes from the environment, so any entry may be chosen.
TEST_F(LocaleState, AsRootEveryCatalogueBelowMustBeRootsAlone) {
  // Ownership changes to another account need root, and this test covers the root-only rules.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  // An arbitrary non-root account used as the foreign owner.
  const uid_t other = 4242;
  const struct {
    const char* name;
    // Applied to a tree with de/LC_MESSAGES/installer.mo, all root's.
    std::function<void(const std::string&)> change;
    bool used;
  } rows[] = {
      {"root's alone", [](const std::string&) {}, true},
      {"a plain file beside the languages",
       [](const std::string& dir) { ryv::test::writeFile(dir + "/README"); }, true},
      {"a language without catalogues",
       [](const std::string& dir) { ryv::test::makeDir(dir + "/fr"); }, true},
      {"another account's language directory",
       [&](const std::string& dir) {
         ryv::test::makeDir(dir + "/deploy");
         ryv::test::makeDir(dir + "/deploy/LC_MESSAGES");
         ASSERT_EQ(0, ::chown((dir + "/deploy").c_str(), other, other));
       },
       false},
      {"another account's catalogue",
       [&](const std::string& dir) {
         ASSERT_EQ(0, ::chown((dir + "/de/LC_MESSAGES/installer.mo").c_str(), other, other));
       },
       false},
      {"a catalogue directory writable by its group",
       [](const std::string& dir) {
         ASSERT_EQ(0, ::chmod((dir + "/de/LC_MESSAGES").c_str(), 0775));
       },
       false},
      {"a language that is a link",
       [](const std::string& dir) { ryv::test::makeLink(dir + "/deploy", "/tmp"); }, false},
      {"a catalogue that is a link",
       [](const std::string& dir) {
         ryv::test::makeLink(dir + "/de/LC_MESSAGES/marlow.mo", "/tmp/x.mo");
       },
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir tmp;
    // The temporary directory is made 0755 so that only each row's change can make the tree
    // untrusted.
    ASSERT_EQ(0, ::chmod(tmp.path().c_str(), 0755));
    const std::string dir = tmp / "i18n";
    ryv::test::makeDir(dir);
    ryv::test::makeDir(dir + "/de");
    ryv::test::makeDir(dir + "/de/LC_MESSAGES");
    ryv::test::writeFile(dir + "/de/LC_MESSAGES/installer.mo", "catalogue");
    row.change(dir);
    // Both givenCatalogueDir, which reads the variable, and the upward search from a program in
    // tmp must reach the same verdict.
    EnvGuard given("RYV_I18N_DIR", dir.c_str());
    std::string found;
    EXPECT_EQ(row.used, Locale::givenCatalogueDir(found));
    EXPECT_EQ(row.used ? dir : "", found);
    EXPECT_EQ(row.used ? tmp / "i18n" : "", Locale::searchCatalogueDir(tmp / "prog"));
  }
}

TEST(CatalogueSearch, FindsTheNearestDirectoryUpwards) {
  TempDir tmp;
  // "/tmp/ryvtest.x" -> "/tmp" -> "" (the root).
  for (std::string above = realPath(tmp.path()); !above.empty();) {
    above = above.substr(0, above.rfind('/'));
    ASSERT_NE(0, ::access((above + "/i18n").c_str(), F_OK))
        << "an i18n entry above the scratch directory spoils this test";
  }
  // own: the executable's directory has one, and so has its parent.
  // parent: only the parent has one.
  // file: beside the executable "i18n" is a file, not a directory.
  // none: nothing anywhere up to "/".
  // open, openabove, foreign: a catalogue directory that others could change
  // (writable by all, below a directory writable by all, another account's)
  // counts as none.
  for (const char* dir : {"own",
                          "own/bin",
                          "own/bin/i18n",
                          "own/i18n",
                          "parent",
                          "parent/bin",
                          "parent/i18n",
                          "file",
                          "file/bin",
                          "file/i18n",
                          "none",
                          "none/bin",
                          "open",
                          "open/bin",
                          "open/i18n",
                          "openabove",
                          "openabove/x",
                          "openabove/x/bin",
                          "openabove/x/i18n",
                          "foreign",
                          "foreign/bin",
                          "foreign/i18n"})
    ryv::test::makeDir(tmp / dir);
  // A file named i18n beside the executable is passed over, and the search continues to the
  // parent.
  ryv::test::writeFile(tmp / "file/bin/i18n");
  ASSERT_EQ(0, ::chmod((tmp / "open/i18n").c_str(), 0777));
  ASSERT_EQ(0, ::chmod((tmp / "openabove").c_str(), 0777));
  // foreign/i18n gets a different owner while keeping this process's group.
  ASSERT_EQ(0, ::chown((tmp / "foreign/i18n").c_str(), ::geteuid() + 1, ::getegid()));

  const struct {
    std::string start;
    std::string found;
  } rows[] = {
      {tmp / "own/bin/prog", tmp / "own/bin/i18n"},
      {tmp / "parent/bin/prog", tmp / "parent/i18n"},
      {tmp / "parent/bin/prog//", tmp / "parent/i18n"},
      {tmp / "file/bin/prog", tmp / "file/i18n"},
      {tmp / "none/bin/prog", ""},
      {tmp / "open/bin/prog", ""},
      {tmp / "openabove/x/bin/prog", ""},
      {tmp / "foreign/bin/prog", ""},
      {"/", ""},
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.start);
    EXPECT_EQ(row.found, Locale::searchCatalogueDir(row.start));
  }

  // Relative paths end at ".".
  CwdGuard cwd(tmp / "parent");
  // From tmp/parent, both "prog" and "bin/prog" reach "." and find "./i18n" there.
  EXPECT_EQ("./i18n", Locale::searchCatalogueDir("prog"));
  EXPECT_EQ("./i18n", Locale::searchCatalogueDir("bin/prog"));
  // None of the directories searched from none/bin has an i18n entry, so the result is empty.
  CwdGuard nowhere(tmp / "none/bin");
  EXPECT_EQ("", Locale::searchCatalogueDir("prog"));
}

// Only LC_MESSAGES is set, so currentLanguage must derive its number from the message category
// alone.
TEST_F(LocaleState, CurrentLanguageFollowsTheMessageLocale) {
  const struct {
    const char* locale;
    int language;
  } rows[] = {
      {"de_AT.UTF-8", 3}, {"de_DE.UTF-8", 1}, {"en_US.UTF-8", 0},
      {"fr_FR.UTF-8", 2}, {"C", 0},           {"POSIX", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.locale);
    ASSERT_NE(nullptr, std::setlocale(LC_MESSAGES, row.locale))
        << "locale not installed? ./dev deps generates it";
    EXPECT_EQ(row.language, Locale::currentLanguage());
  }
}

// Matching ignores case. de_AT is 3 and other de_ territories are 1; en_, C, POSIX and "" are 0;
// fr_ is 2. Names without a recognised language and territory, such as "it_IT", "C.UTF-8" and a
// bare "de", are 4.
TEST(LanguageOf, MatchesLocaleNames) {
  const struct {
    const char* locale;
    int language;
  } rows[] = {
      {"de_AT.UTF-8", 3}, {"DE_at", 3}, {"de_DE.utf8", 1},  {"de_CH", 1},
      {"en_US.UTF-8", 0}, {"EN_GB", 0}, {"C", 0},           {"POSIX", 0},
      {"posix", 0},       {"", 0},      {"fr_FR.UTF-8", 2}, {"fr_CA", 2},
      {"it_IT.UTF-8", 4}, {"it_IT", 4}, {"C.UTF-8", 4},     {"de", 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.locale);
    EXPECT_EQ(row.language, Locale::languageOf(row.locale));
  }
}

// With a catalogue directory set, constructing Gettext binds the domain there and makes it the
// default, so plain gettext translates through it.
TEST_F(LocaleState, GettextBindsAndSelectsTheDomain) {
  Locale::m_locale_dir = RYV_TEST_CATALOGUE_DIR;
  ASSERT_NE(nullptr, std::setlocale(LC_ALL, "de_DE.utf8"));
  const ryv::Gettext domain("ryvtest");
  EXPECT_EQ("ryvtest", domain.domain());
  EXPECT_STREQ("ryvtest", ::textdomain(nullptr));
  EXPECT_STREQ(RYV_TEST_CATALOGUE_DIR, ::bindtextdomain("ryvtest", nullptr));
  EXPECT_STREQ("%s kopiert", ::gettext("Copied %s"));
}

// With no catalogue directory, the default domain and the domain's binding stay as they were.
TEST_F(LocaleState, GettextWithoutCatalogueDirOnlyRemembersTheName) {
  Locale::m_locale_dir.clear();
  const std::string before = ::textdomain(nullptr);
  const ryv::Gettext domain("ryvunbound");
  EXPECT_EQ("ryvunbound", domain.domain());
  EXPECT_EQ(before, ::textdomain(nullptr));
  EXPECT_STRNE(RYV_TEST_CATALOGUE_DIR, ::bindtextdomain("ryvunbound", nullptr));
}

// After speakEnglish every text is English: the domains bound before, a
// domain bound afterwards and the system library's error texts.
TEST_F(LocaleState, SpeakEnglishEndsEveryTranslation) {
  ASSERT_EQ(0, ::setenv("RYV_I18N_DIR", RYV_BUILD_I18N_DIR, 1));
  Locale::setLocale(1);
  ASSERT_STREQ("Grund: ", palText("Reason: "));
  // strerror must be German before the switch, so that the English text afterwards proves the
  // change.
  ASSERT_STRNE("No such file or directory", std::strerror(ENOENT));
  Locale::speakEnglish();
  EXPECT_STREQ("Reason: ", palText("Reason: "));
  EXPECT_STREQ("No such file or directory", std::strerror(ENOENT));
  EXPECT_EQ("", Locale::m_locale_dir);
  // The catalogue directory is cleared, so binding a domain afterwards fails.
  EXPECT_FALSE(Locale::bindDomain("ryvtest"));
}

}  // namespace
