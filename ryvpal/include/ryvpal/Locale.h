#pragma once

#include <string>

namespace ryv {

// The process locale and the directory of the message catalogues.
class Locale {
 public:
  // The locale selectors.
  static constexpr int kEnglishUs = 0;
  static constexpr int kGermanGermany = 1;
  static constexpr int kFrenchFrance = 2;
  static constexpr int kGermanAustria = 3;
  static constexpr int kSystemSetting = 4;

  // The environment variable that names the catalogue directory.
  static const std::string m_locale_env;
  // The catalogue directory in use; empty when none was found.
  static std::string m_locale_dir;

  // Selects the locale, exports it to children as LC_ALL, finds the
  // catalogue directory and binds the "ryvpal" domain to it. Never fails: an
  // unavailable locale leaves the system's setting.
  static void setLocale(int selector);
  // The selector matching the current message locale.
  static int currentLanguage();
  // The selector matching a locale name such as "de_AT.UTF-8".
  static int languageOf(const std::string& localeName);

  // The directory the environment names, else the search from the running
  // executable; empty when there is none.
  static std::string catalogueDir();
  // Whether the environment names a catalogue directory this process may
  // use, and which in `dir`: set, and empty (no catalogues) or a directory
  // that only root and this process's account can change. One passed on by
  // another account (sudo -E keeps it) is not used.
  static bool givenCatalogueDir(std::string& dir);
  // The first "i18n" directory beside `start` or in one of its parents; none
  // when another account than root and this process's could change it or a
  // directory above it (a sticky one like /tmp excepted).
  static std::string searchCatalogueDir(const std::string& start);

  // Binds `domain` to the catalogue directory in use, with UTF-8 texts; false
  // when there is no directory.
  static bool bindDomain(const std::string& domain);
  // Every text of the process is English from now on, whatever domain it
  // comes from, the system library's included: one language per run when the
  // catalogues of the chosen one cannot be used. Bound domains stay bound but
  // find no catalogue, and no domain is bound any more.
  static void speakEnglish();
};

}  // namespace ryv
