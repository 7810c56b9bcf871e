/*
 * Checks that every DistroId, InitSystem and EscalationTool value, including values past the last
 * named one, gets its expected name both from displayName and from stream insertion, and that
 * kReleaseFiles lists the release file names in the order of the identities. expectNames takes the
 * two translatable "unknown" names as a parameter, so the same tables serve the untranslated run
 * and the German and French runs. For each translated run, MarlowCatalogue selects a locale and
 * binds the build's "marlow" catalogue. When it goes out of scope it puts back the C locale and
 * the previous binding.
 */
#include <libintl.h>

#include <clocale>
#include <cstdint>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "distro/Distro.h"
#include "ryvpal/Locale.h"
#include "ryvpal/proc/Info.h"

namespace ryv {
namespace {

// Renders through operator<<, so the stream insertion is checked apart from displayName.
template <class Enumeration>
std::string printed(Enumeration value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// The only names that change with the language; every other expected name stays untranslated in
// all locales.
struct Names {
  const char* unknownDistro;
  const char* unknownTool;
};

// Checks every name, the translated ones as `names` gives them, both from
// displayName and from the stream insertion.
void expectNames(const Names& names) {
  // Rows 9 and 0xffffffff check that any value past Unknown (8) falls back to the unknown name
  // rather than indexing past a table.
  const struct {
    std::uint32_t value;
    const char* name;
  } distros[] = {
      {0, "Ubuntu"},
      {1, "Debian"},
      {2, "CentOS"},
      {3, "Red Hat"},
      {4, "Arch Linux"},
      {5, "Gentoo"},
      {6, "openSUSE"},
      {7, "SUSE Linux Enterprise Server"},
      {8, names.unknownDistro},
      {9, names.unknownDistro},
      {0xffffffff, names.unknownDistro},
  };
  for (const auto& row : distros) {
    SCOPED_TRACE(row.value);
    const auto id = static_cast<DistroId>(row.value);
    EXPECT_EQ(row.name, displayName(id));
    EXPECT_EQ(row.name, printed(id));
  }
  const struct {
    std::uint32_t value;
    const char* name;
  } inits[] = {
      {0, "systemd"},
      {1, "upstart"},
      {2, "UNIX System V"},
      {3, "OpenRC"},
      {4, "Unknown Init System"},
      {77, "Unknown Init System"},
  };
  for (const auto& row : inits) {
    SCOPED_TRACE(row.value);
    const auto init = static_cast<InitSystem>(row.value);
    EXPECT_EQ(row.name, displayName(init));
    EXPECT_EQ(row.name, printed(init));
  }
  const struct {
    std::uint32_t value;
    const char* name;
  } tools[] = {
      {0, "su"},
      {1, "sudo"},
      {2, names.unknownTool},
      {3, names.unknownTool},
  };
  for (const auto& row : tools) {
    SCOPED_TRACE(row.value);
    const auto tool = static_cast<EscalationTool>(row.value);
    EXPECT_EQ(row.name, displayName(tool));
    EXPECT_EQ(row.name, printed(tool));
  }
}

TEST(DistroNames, EveryValueHasItsName) {
  EXPECT_EQ(DistroId::Unknown, static_cast<DistroId>(8));
  EXPECT_EQ(InitSystem::UnknownInit, static_cast<InitSystem>(4));
  EXPECT_EQ(EscalationTool::UnknownTool, static_cast<EscalationTool>(2));
  // DistroId is four bytes wide, so casting 0xffffffff above keeps every bit of the value.
  EXPECT_EQ(sizeof(std::uint32_t), sizeof(DistroId));
  expectNames({"Unknown", "unknown escalation tool"});
}

TEST(DistroNames, ReleaseFilesFollowTheIdentities) {
  const char* const files[] = {"ubuntu-release", "debian_version", "centos-release",
                               "redhat-release", "arch-release",   "gentoo-release",
                               "os-release",     "SuSE-release",   "bAd_FiLeNaMe"};
  // The ASSERT stops the test before the loop could index past the shorter of the two arrays.
  ASSERT_EQ(std::size(files), std::size(kReleaseFiles));
  for (std::size_t index = 0; index < std::size(files); ++index)
    EXPECT_STREQ(files[index], kReleaseFiles[index]);
}

// Selects a locale and the build tree's "marlow" catalogue for a scope.
class MarlowCatalogue {
 public:
  // bindtextdomain with a null directory only returns the current binding, which is kept for the
  // destructor. Members are built in declaration order, so language_ clears LANGUAGE before
  // setlocale runs.
  explicit MarlowCatalogue(const char* locale)
      : savedBinding_(::bindtextdomain("marlow", nullptr)),
        selected_(std::setlocale(LC_ALL, locale) != nullptr) {
    // The build's catalogues, named as the installer's child finds them.
    const std::string dir = RYV_BUILD_I18N_DIR;
    // An empty build directory means no catalogue to bind, and ready() then reports false.
    found_ = !dir.empty();
    if (found_) ::bindtextdomain("marlow", dir.c_str());
    ::bind_textdomain_codeset("marlow", "UTF-8");
  }
  ~MarlowCatalogue() {
    // Restores the C locale, not the one in force before, so later tests see untranslated names.
    std::setlocale(LC_ALL, "C");
    ::bindtextdomain("marlow", savedBinding_.c_str());
  }
  MarlowCatalogue(const MarlowCatalogue&) = delete;
  MarlowCatalogue& operator=(const MarlowCatalogue&) = delete;

  bool ready() const { return selected_ && found_; }

 private:
  // LANGUAGE is unset because gettext would otherwise prefer its list over the selected locale.
  test::EnvGuard language_{"LANGUAGE", nullptr};
  std::string savedBinding_;
  bool selected_;
  bool found_ = false;
};

TEST(DistroNames, UnknownNamesAreTranslated) {
  const struct {
    const char* locale;
    Names names;
  } languages[] = {
      {"de_DE.utf8", {"Unbekannt", "unbekanntes Werkzeug zur Rechteerweiterung"}},
      {"fr_FR.utf8", {"Inconnue", "outil d'élévation de privilèges inconnu"}},
  };
  for (const auto& language : languages) {
    SCOPED_TRACE(language.locale);
    const MarlowCatalogue catalogue(language.locale);
    // A missing locale or catalogue fails the test here instead of reporting wrong names.
    ASSERT_TRUE(catalogue.ready()) << "locale or build catalogue missing";
    expectNames(language.names);
  }
}

}  // namespace
}  // namespace ryv
